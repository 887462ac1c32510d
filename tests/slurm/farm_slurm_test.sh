#!/bin/bash
# scripts/sorvel-slurm on a real single-node Slurm: munge, slurmctld and slurmd
# started here on localhost with a generated slurm.conf in a temporary folder,
# stopped at the end. Skips (status 77) with the reason where Slurm is not
# installed or cannot start; to run it, as root on Debian:
#   apt-get install slurm-wlm munge
#
#   farm_slurm_test.sh SORVEL_BINARY PROJECT_SOURCE_DIR
set -uo pipefail
sorvel="$1"
source_dir="$2"
skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*"
  exit 1
}

for tool in munged mungekey slurmctld slurmd sbatch sinfo; do
  command -v "$tool" >/dev/null || skip "no $tool: Slurm is not installed (apt-get install slurm-wlm munge)"
done
[ "$(id -u)" -eq 0 ] || skip "slurmd runs jobs as their users, so it needs root"

work="$(mktemp -d /tmp/sorvel-slurm-test.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/shot" "$work/logs"
chmod 700 "$work/munge"

# Ports of this run's own, clear of a cluster that may run here.
base=$((20000 + ($$ % 2000) * 4))
node=localnode
cat >"$work/slurm.conf" <<EOF
ClusterName=sorveltest
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$base
SlurmdPort=$((base + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/munge.socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool/%n
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$work/jobcomp.log
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmdParameters=config_overrides
ReturnToService=2
MpiDefault=none
NodeName=$node NodeAddr=127.0.0.1 NodeHostname=$(hostname -s) CPUs=2 State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$work/slurm.conf"

mungekey --create --keyfile="$work/munge/munge.key" >/dev/null 2>&1 || skip "mungekey cannot make a key"
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$work/munge/munge.socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" --seed-file="$work/munge/seed" \
  >/dev/null 2>&1 &
pids+=($!)
slurmctld -D -f "$SLURM_CONF" >"$work/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N "$node" -f "$SLURM_CONF" >"$work/slurmd.out" 2>&1 &
pids+=($!)

ready=""
for _ in $(seq 1 60); do
  state="$(sinfo -h -N -n "$node" -o %t 2>/dev/null)"
  case "$state" in idle*|mix*) ready=yes; break ;; esac
  sleep 0.5
done
if [ -z "$ready" ]; then
  tail -n 5 "$work/munge/munged.log" "$work/slurmctld.log" "$work/slurmd.log" 2>/dev/null
  skip "Slurm did not start here (node state '${state:-none}'), see the logs above"
fi

# A five-frame shot; frame 4 missing at first.
"$sorvel" demo "$work/demo" --width 64 --height 36 --quiet || fail "the demo scene"
for f in 1 2 3 5; do cp "$work/demo/scene.exr" "$work/shot/in.000$f.exr"; done
cd "$work/shot" || fail "no shot folder"
# submit NAME [SCRIPT-OPTION...] -- [RENDER-OPTION...]
submit() {
  local name="$1" script_options=()
  shift
  while [ "$1" != "--" ]; do script_options+=("$1"); shift; done
  shift
  "$source_dir/scripts/sorvel-slurm" --sorvel "$sorvel" --frames 1-5 --chunk 2 --wait --logs "$work/logs" \
    --job-name "$name" "${script_options[@]}" --sbatch --time=5 -- \
    --input in.####.exr --set multiplier=4 -o out.####.exr "$@"
}

# Frame 4 missing: its chunk renders frame 3 and still fails, so the farm
# sees it.
submit missing -- --threads 1 --skip-missing=fail >"$work/missing.out" 2>&1
status=$?
cat "$work/missing.out"
[ $status -eq 3 ] || fail "with frame 4 missing, sbatch --wait gave $status, not the task's 3"
for f in 1 2 3 5; do [ -f "out.000$f.exr" ] || fail "frame $f, which has its input, is not written"; done
grep -q "ExitCode=3:0" "$work/jobcomp.log" || fail "the scheduler's record has no task failed with status 3"
grep -h "frame 4: no input file 'in.0004.exr'" "$work"/logs/missing-*.log >/dev/null ||
  fail "no task log names the missing frame"
grep -h "1 frame of --frames 3-4 skipped" "$work"/logs/missing-*.log >/dev/null ||
  fail "no task log says why its chunk failed"
grep -c "JobState=COMPLETED" "$work/jobcomp.log" | grep -qx 2 || fail "two tasks should have completed"

# Every frame there; each task of 2 CPUs renders on 2 threads.
rm -f out.*.exr
cp "$work/demo/scene.exr" in.0004.exr
submit complete --cpus-per-task 2 -- --stats >"$work/complete.out" 2>&1
status=$?
cat "$work/complete.out"
[ $status -eq 0 ] || fail "with every frame there, sbatch --wait gave $status"
for f in 1 2 3 4 5; do [ -f "out.000$f.exr" ] || fail "frame $f is not written"; done
grep -h "frame 5: wrote out.0005.exr" "$work"/logs/complete-*.log >/dev/null || fail "no summary line for frame 5"
[ "$(ls "$work"/logs/complete-*.log | wc -l)" -eq 3 ] || fail "five frames in chunks of two are three tasks"
# The source named is the first of the equal limits: on a machine of two
# CPUs, or with Slurm binding the task, that is not SLURM_CPUS_PER_TASK.
[ "$(cat "$work"/logs/complete-*.log | grep -c "^threads: 2 (")" -eq 5 ] ||
  fail "a task of 2 CPUs did not render each frame on 2 threads: $(grep -h "^threads" "$work"/logs/complete-*.log)"
echo "PASSED: the sequence rendered through a Slurm job array on the tasks' CPUs, the failed chunk reported by its status"
