# Sourced by the build and test scripts: the number of cores this process may
# really use. nproc follows the CPU affinity (taskset, cpusets); a cgroup CPU
# quota (containers) can allow fewer, which nproc does not see.
available_cores() {
  local cores quota period
  cores=$(nproc)
  if [ -r /sys/fs/cgroup/cpu.max ]; then
    read -r quota period < /sys/fs/cgroup/cpu.max || true
    if [ "${quota:-max}" != "max" ] && [ "${period:-0}" -gt 0 ]; then
      quota=$(( (quota + period - 1) / period ))
      [ "$quota" -ge 1 ] && [ "$quota" -lt "$cores" ] && cores=$quota
    fi
  fi
  echo "$cores"
}
