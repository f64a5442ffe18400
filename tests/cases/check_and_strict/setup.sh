# The registry file as committed before the run.
cp -R "$(dirname "$0")/before/." .
