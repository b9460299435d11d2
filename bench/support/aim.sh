# Shell benches print their verdicts in the form scripts/bench counts (see aim.ts):
#   aim_below "<what is measured>" VALUE AIM UNIT   → met when VALUE < AIM
#   aim_atleast "<what is measured>" VALUE AIM UNIT → met when VALUE ≥ AIM
# and end with `aims_exit`: exit status 3 when one of their aims was missed, 0 otherwise (as
# aim.ts; any other failure exits with its own status before).
aims_missed=0
aim_below() {
  if awk -v v="$2" -v a="$3" 'BEGIN { exit !(v < a) }'; then
    echo "AIM met    $1: $2 $4 (aim < $3 $4)"
  else
    echo "AIM MISSED $1: $2 $4 (aim < $3 $4)"
    aims_missed=$((aims_missed + 1))
  fi
}
aim_atleast() {
  if awk -v v="$2" -v a="$3" 'BEGIN { exit !(v >= a) }'; then
    echo "AIM met    $1: $2 $4 (aim ≥ $3 $4)"
  else
    echo "AIM MISSED $1: $2 $4 (aim ≥ $3 $4)"
    aims_missed=$((aims_missed + 1))
  fi
}
aims_exit() {
  [ "$aims_missed" -eq 0 ] || exit 3
  exit 0
}
