# Plays a fixed-seed run and checks one share of it against a known figure, within four
# standard deviations of a binomial count. Integer arithmetic only: the figure is given in
# parts per ten thousand (FIGURE), COUNT names the JSON field ("wins" of seat 0 or
# "first_mover_wins").
#   cmake -DPROGRAM=pig-sim -DPLAYERS=A,B -DMATCHES=n -DSEED=s -DFIGURE=p -DCOUNT=field -P ...
execute_process(COMMAND ${PROGRAM} --bare --json --matches ${MATCHES} --seed ${SEED}
                        --players ${PLAYERS}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pig-sim failed (${status}): ${err}")
endif()
if(COUNT STREQUAL "wins")
  string(JSON won GET "${out}" wins 0)
else()
  string(JSON won GET "${out}" ${COUNT})
endif()
string(JSON played GET "${out}" matches)
if(NOT played EQUAL MATCHES)
  message(FATAL_ERROR "expected ${MATCHES} matches: ${out}")
endif()
# |won - p n| <= 4 sqrt(p (1 - p) n), squared and scaled by 10000.
math(EXPR off "${won} * 10000 - ${FIGURE} * ${MATCHES}")
math(EXPR off2 "${off} * ${off}")
math(EXPR bound2 "16 * ${FIGURE} * (10000 - ${FIGURE}) * ${MATCHES}")
math(EXPR share "${won} * 1000000 / ${MATCHES}")
message(STATUS "${PLAYERS}: ${COUNT} ${won} of ${MATCHES} (${share} per million), figure ${FIGURE} per 10000")
if(off2 GREATER bound2)
  message(FATAL_ERROR "${won} of ${MATCHES} is more than 4 standard deviations from ${FIGURE}/10000")
endif()
