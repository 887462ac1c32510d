# The benchmark frame's lens (../shared/bench): 50 mm on a 36 x 20.25 mm back
# focused at 6 m, opened until the nearest foreground's circle of confusion is
# the given blur, 64, 128 or 256 px. Sourced by the bench scripts.
bench_lens() {
  case $1 in
    64) stop=1.3389 ;;
    128) stop=0.66945 ;;
    256) stop=0.334725 ;;
    *) echo "the bench lens blurs 64, 128 or 256 px, not $1" >&2; return 2 ;;
  esac
  echo "--set realWorldLens=1 --set focalLength=50 --set focalPlane=6 --set worldScale=m --set filmFormat=9" \
    "--set apertureWidth=36 --set apertureHeight=20.25 --set correctiveSlices=10" \
    "--set fStop=$stop --set max_kernelsize=$1"
}
