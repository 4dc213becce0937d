#!/usr/bin/env bash
# Prints how many CPUs this process may use: those its affinity mask lets it
# run on (nproc), and no more than its cgroup's CPU quota allows where one is
# set anywhere from its own cgroup up to the root (cgroup v2's cpu.max, v1's
# cpu.cfs_quota_us over cpu.cfs_period_us), rounded up. A container or a CI
# job often gets a share of a larger machine; the build and test scripts size
# their jobs by this, as the tool and the plug-in size their pools.
set -euo pipefail

cpus="$(nproc)"
take() { # QUOTA PERIOD
  if [[ "$1" =~ ^[0-9]+$ && "$2" =~ ^[0-9]+$ && "$1" -gt 0 && "$2" -gt 0 ]]; then
    local c=$(( ($1 + $2 - 1) / $2 ))
    if [ "$c" -lt "$cpus" ]; then cpus="$c"; fi
  fi
}
upwards() { # PATH: it and each folder above it, the root ("") last
  local p="${1%/}"
  while :; do echo "$p"; [ -z "$p" ] && break; p="${p%/*}"; done
}

if [ -r /proc/self/cgroup ]; then
  while IFS=: read -r _ controllers path; do
    if [ -z "$controllers" ]; then
      while read -r d; do
        f="/sys/fs/cgroup$d/cpu.max"
        if [ -r "$f" ]; then read -r quota period < "$f" || true; take "$quota" "${period:-0}"; fi
      done < <(upwards "$path")
    elif [[ ",$controllers," == *,cpu,* ]]; then
      for mount in "/sys/fs/cgroup/$controllers" /sys/fs/cgroup/cpu; do
        while read -r d; do
          if [ -r "$mount$d/cpu.cfs_quota_us" ] && [ -r "$mount$d/cpu.cfs_period_us" ]; then
            take "$(cat "$mount$d/cpu.cfs_quota_us")" "$(cat "$mount$d/cpu.cfs_period_us")"
          fi
        done < <(upwards "$path")
      done
    fi
  done < /proc/self/cgroup
fi
echo "$cpus"
