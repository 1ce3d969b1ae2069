// The framework stand-in: application and thread objects, windows and frame
// windows with message maps, run-time classes, strings, files and
// exceptions. Programs include this header.
#pragma once

#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/mfc/Gdi.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Types.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/WinThread.h"
#include "platform/mfc/Wnd.h"
