[playlist]
File1=http://127.0.0.1:8000/stream
NumberOfEntries=1
