mkdir -p svc/internal/perms && yes "old content that must go" | head -n 500 > svc/internal/perms/perms.go
