mkdir -p svc/internal && printf "x\n" > svc/internal/perms
