#pragma once

class QIcon;
class QPixmap;

// The numbered icons and bitmaps of the interface, drawn for this program
// and kept in the resource file. Icons are 32 x 32; bitmaps have their own
// sizes (the product's and the maker's logos, and 16 x 16 tree images). An
// unknown number gives an empty pixmap. UI thread only.
QPixmap IconPixmap(int number);
QPixmap BitmapPixmap(int number);
// The icon as a window icon (application icon 138).
QIcon IconResource(int number);
