// an older registry file
