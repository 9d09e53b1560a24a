# Fonts on Linux: the page's code keeps its monospace face and its quotation its serif one; the
# font script puts neither into the sans stack.
app_start
wait_for 30 grep -q "GET http://www.cloud.test/notes/" "$QM_T/requests.log" || failure "the web app loads"
service_push "go=/fonts/"
wait_for 30 grep -q "/fonts/seen?" "$QM_T/requests.log" || failure "the fonts page measures its text"
# seen <what>: what the page told the service.
seen() { grep "/fonts/seen?" "$QM_T/requests.log" | tail -n 1 | grep -o "[?&]$1=[^&[:space:]]*" | cut -d= -f2; }
IFS=, read -r narrow wide <<<"$(seen plain)"
check "plain text is in a proportional face (narrow $narrow px, wide $wide px)" test "$narrow" -lt "$wide"
IFS=, read -r narrow wide <<<"$(seen code)"
expect_eq "code keeps a monospace face: narrow and wide letters take the same room" "$narrow" "$wide"
expect_eq "code keeps its family" "$(seen code_family)" monospace
expect_eq "the quotation keeps its serif family" "$(seen quote_family)" \
  "Georgia%2C%20%22DejaVu%20Serif%22%2C%20serif"
app_stop
