[Playlist]
file1=" http://radio.example/a b "
File2=http://x
