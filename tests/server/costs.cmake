# Read by CTest once the tests are listed. A test's COST orders a run: the costliest start first.
# CTest records each test's time after a run and uses that instead, but a first run (a clean
# clone) has none, and would start these last and wait for them. Seconds on a quiet machine.
set_tests_properties(server.Framing.TheSameBytesSplitAtAnyByteGetTheSameAnswer PROPERTIES COST 20)
set_tests_properties(server.Bodies.SixteenStalledBodiesNeverTurnAPushAway PROPERTIES COST 15)
set_tests_properties(server.UnreadReplies.AFeedLinkAskedForByManyWhoNeverReadLeavesTheServerWhole
  PROPERTIES COST 20)
set_tests_properties(
  server.UnreadReplies.HistoriesSearchesAndPullsOfTwoAccountsNeverReadLeaveTheServerWhole
  PROPERTIES COST 55)
