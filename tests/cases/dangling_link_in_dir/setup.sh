mkdir svc && ln -s ../missing svc/internal
