[playlist]
NumberOfEntries=1
File1=http://127.0.0.1:8000/demo.mp3
