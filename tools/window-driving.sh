# What the scripts that drive a real window under Xvfb share (sourced):
# finding a mapped window by its name and waiting for one.

# The id of a mapped window named $1, if there is one.
shown() {
  local w
  for w in $(xdotool search --name "$1" 2>/dev/null); do
    if xwininfo -id "$w" 2>/dev/null | grep 'Map State: IsViewable' >/dev/null; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# Waits until a window named $1 is shown (up to 60 s).
wait_for() {
  for _ in $(seq 600); do
    if shown "$1" >/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "no window named $1" >&2
  return 1
}
