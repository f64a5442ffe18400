printf "plain file\n" > a
