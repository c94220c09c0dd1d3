#pragma once

// Window message numbers as the system's code compares them: dialog
// procedures and the video output's receivers see these in posted and
// delivered messages. WMU_* notifications start at WM_USER.
enum : unsigned
{
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_CLOSE = 0x0010,
    WM_PAINT = 0x000F,
    WM_ERASEBKGND = 0x0014,
    WM_NOTIFY = 0x004E,
    WM_DISPLAYCHANGE = 0x007E,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_TIMER = 0x0113,
    WM_HSCROLL = 0x0114,
    WM_VSCROLL = 0x0115,
    WM_CTLCOLOREDIT = 0x0133,
    WM_CTLCOLORLISTBOX = 0x0134,
    WM_CTLCOLORBTN = 0x0135,
    WM_CTLCOLORDLG = 0x0136,
    WM_CTLCOLORSCROLLBAR = 0x0137,
    WM_CTLCOLORSTATIC = 0x0138,
    WM_USER = 0x0400,
};
