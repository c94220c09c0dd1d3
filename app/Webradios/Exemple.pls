[playlist]
NumberOfEntries=1
File1=http://radio.example.com:8000/stream.mp3
