# SPDX-License-Identifier: BSD-3-Clause
# Read by the build scripts (sourced, not run): JOBS from the environment, checked, as $jobs;
# empty when it is not set, each tool then choosing for itself.
jobs=${JOBS:-}
if [ -n "$jobs" ] && ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "$(basename "$0"): JOBS must be a positive whole number, not '$jobs'" >&2
    exit 2
fi
