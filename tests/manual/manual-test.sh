#!/usr/bin/env bash
# The user manual: the committed PDF is what its plain-text source typesets to,
# byte for byte; it is a valid PDF whose every page renders; and its text names
# every control of the panel and every factory preset.
#
#   tests/manual/manual-test.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
pdf="$repo/docs/manual/Vandrel RX-12.pdf"
fail() { echo "FAIL: manual: $*" >&2; exit 1; }
for tool in pdfinfo pdftoppm pdftotext; do
    command -v "$tool" > /dev/null || fail "needs $tool (Debian package poppler-utils)"
done
/usr/bin/python3 -c "import reportlab, PIL" 2> /dev/null || fail "needs Debian's python3-reportlab and python3-pil"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$repo/tools/assets/manual/make-manual.py" "$repo/docs/manual/manual.txt" "$work/manual.pdf"
cmp -s "$work/manual.pdf" "$pdf" \
    || fail "docs/manual/Vandrel RX-12.pdf is not what docs/manual/manual.txt typesets to: run tools/assets/manual/make-manual.py docs/manual/manual.txt \"docs/manual/Vandrel RX-12.pdf\" and commit it"
echo "ok: the committed PDF is the source's, byte for byte"

pdfinfo "$pdf" > "$work/info.txt" 2> "$work/info.err" || { cat "$work/info.err"; fail "pdfinfo cannot read it"; }
[ ! -s "$work/info.err" ] || { cat "$work/info.err"; fail "pdfinfo reports errors"; }
pages=$(sed -n 's/^Pages: *//p' "$work/info.txt")
[ "${pages:-0}" -ge 8 ] || fail "$pages pages"
grep "^Title: *Vandrel RX-12 user manual$" "$work/info.txt" > /dev/null || fail "no title"
pdftoppm -r 30 -png "$pdf" "$work/page" 2> "$work/render.err" || { cat "$work/render.err"; fail "pdftoppm cannot render it"; }
[ ! -s "$work/render.err" ] || { cat "$work/render.err"; fail "pdftoppm reports errors"; }
rendered=$(find "$work" -name 'page-*.png' -size +1k | wc -l)
[ "$rendered" -eq "$pages" ] || fail "$rendered of $pages pages rendered"
echo "ok: a valid PDF of $pages pages, all of which render"

pdftotext -layout "$pdf" "$work/text.txt"
text=$(tr -s ' \n' ' ' < "$work/text.txt")
for name in Gain Tone Volume Power Output Cabinet Pilot Clip Input \
    Default Clean Crunch "Brit High" Lead \
    "Open Manual..." "Oversampling" "Ultra When Rendering Offline" rx12-render "/usr/share/doc/vandrel-rx12"; do
    [[ "$text" == *"$name"* ]] || fail "the text never names \"$name\""
done
echo "ok: the text names every control, preset and the places it describes"
