// The storage section of the showcase (filled in with its plugin).
