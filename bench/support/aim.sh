# Shell benches print their verdicts in the form scripts/bench counts (see aim.ts):
#   aim_below "<what is measured>" VALUE AIM UNIT   → met when VALUE < AIM
#   aim_atleast "<what is measured>" VALUE AIM UNIT → met when VALUE ≥ AIM
aim_below() {
  if awk -v v="$2" -v a="$3" 'BEGIN { exit !(v < a) }'; then
    echo "AIM met    $1: $2 $4 (aim < $3 $4)"
  else
    echo "AIM MISSED $1: $2 $4 (aim < $3 $4)"
  fi
}
aim_atleast() {
  if awk -v v="$2" -v a="$3" 'BEGIN { exit !(v >= a) }'; then
    echo "AIM met    $1: $2 $4 (aim ≥ $3 $4)"
  else
    echo "AIM MISSED $1: $2 $4 (aim ≥ $3 $4)"
  fi
}
