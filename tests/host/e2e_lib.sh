# Shared helpers of the end-to-end scripts.
fail() { echo "FAIL: $*"; exit 1; }

# png_size FILE: prints "WxH" read from the PNG's header
png_size() {
  set -- $(od -An -tu1 -j16 -N8 "$1")
  [ $# -eq 8 ] || return 1
  echo "$(( ($1 << 24) | ($2 << 16) | ($3 << 8) | $4 ))x$(( ($5 << 24) | ($6 << 16) | ($7 << 8) | $8 ))"
}

# last_frame_size LOG: the "last frame WxH" reported by vantrel-host
last_frame_size() {
  sed -n 's/.*last frame \([0-9]*x[0-9]*\),.*/\1/p' "$1" | tail -n 1
}
