#!/usr/bin/env bash
# A browser without a screen for the authorization server's own login and consent pages: it
# follows redirects, submits each page's form (any login and password are accepted there), and
# stops once it has fetched the CLI's loopback callback. Needs SSL_CERT_FILE for the server's CA.
set -euo pipefail
jar=$(mktemp)
trap 'rm -f "$jar"' EXIT
url=$1 form=() page=$(mktemp)
trap 'rm -f "$jar" "$page"' EXIT
for _ in $(seq 20); do
    origin=$(printf '%s' "$url" | sed -E 's#^(https?://[^/]+).*#\1#')
    next=$(curl -sS --cacert "$SSL_CERT_FILE" -b "$jar" -c "$jar" -o "$page" -w '%{redirect_url}' \
        "${form[@]}" "$url")
    form=()
    [[ $url == http://127.0.0.1:*/callback* ]] && exit 0
    if [ -n "$next" ]; then
        url=$next
        continue
    fi
    action=$(sed -n 's/.*<form[^>]* action="\([^"]*\)".*/\1/p' "$page" | head -1)
    prompt=$(sed -n 's/.*name="prompt" value="\([^"]*\)".*/\1/p' "$page" | head -1)
    [ -n "$action" ] || { echo "browser: no redirect and no form at $url" >&2; exit 1; }
    form=(--data-urlencode "prompt=$prompt" --data-urlencode login=reader --data-urlencode password=any)
    [[ $action == http* ]] && url=$action || url=$origin$action
done
echo "browser: too many steps" >&2
exit 1
