[other]
File1=http://x
