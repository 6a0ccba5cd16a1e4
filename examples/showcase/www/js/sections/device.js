// The device section of the showcase (filled in with its plugin).
