module github.com/grantsmith/wardkit

go 1.19
