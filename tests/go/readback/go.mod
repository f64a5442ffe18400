module readback

go 1.19

require github.com/grantsmith/wardkit v0.0.0

replace github.com/grantsmith/wardkit => ../wardkit
