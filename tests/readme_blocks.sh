# Sourced by the scripts that run the README's blocks as written; $readme is
# the README's path.

# block NAME: the fenced block after "<!-- tested: NAME -->" in the README.
block() {
  awk -v want="<!-- tested: $1 -->" '
    $0 == want { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }
  ' "$readme"
}
