mkdir -p real/perms svc && ln -s ../real svc/internal
