/*
 * Implements the exception classes and their throw helpers. The base class reports no message
 * text, and ReportError falls back to the runtime class name in a message box. CFileException maps
 * Windows error codes to its cause values and formats "name: cause" messages. Each helper
 * allocates the exception on the heap and throws the pointer.
 */
#include "platform/mfc/Exception.h"

#include <cstdio>
#include <cstring>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CException)
IMPLEMENT_DYNAMIC(CResourceException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)

void CException::Delete() {
  // When m_bAutoDelete is FALSE the object survives Delete and its owner must free it.
  if (m_bAutoDelete) delete this;
}

BOOL CException::GetErrorMessage(LPSTR error, UINT maxError, UINT* helpContext) const {
  if (helpContext) *helpContext = 0;
  // The buffer is emptied so a caller that ignores the FALSE still reads an empty string.
  if (error && maxError) error[0] = 0;
  return FALSE;
}

int CException::ReportError(UINT type, UINT /*messageId*/) const {
  char text[512];
  // Without a message, the class name stored in the runtime class is shown instead.
  if (!GetErrorMessage(text, sizeof text)) std::snprintf(text, sizeof text, "%s", GetRuntimeClass()->m_lpszClassName);
  // Returns the id of the button the user pressed.
  return MessageBoxA(nullptr, text, "Error", type);
}

int PASCAL CFileException::OsErrorToException(LONG osError) {
  // Codes not listed map to genericException, while 0 maps to none.
  switch (osError) {
    case 0:
      return none;
    case ERROR_FILE_NOT_FOUND:
      return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
      return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
      return accessDenied;
    case ERROR_INVALID_HANDLE:
      return invalidFile;
    case ERROR_SHARING_VIOLATION:
      return sharingViolation;
    case 33:
      return lockViolation;  // ERROR_LOCK_VIOLATION
    case 39:
    case 112:
      return diskFull;  // ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL
    case ERROR_NEGATIVE_SEEK:
      return badSeek;
    case ERROR_HANDLE_EOF:
      return endOfFile;
    default:
      return genericException;
  }
}

void PASCAL CFileException::ThrowOsError(LONG osError, LPCSTR fileName) {
  // Zero means success, so nothing is thrown.
  if (osError != 0) AfxThrowFileException(OsErrorToException(osError), osError, fileName);
}

BOOL CFileException::GetErrorMessage(LPSTR error, UINT maxError, UINT* helpContext) const {
  // Indexed by the cause enum, in the same order, so kCauses[endOfFile] is the last entry.
  static const char* const kCauses[] = {"no error",
                                        "an unspecified error",
                                        "file not found",
                                        "bad path",
                                        "too many open files",
                                        "access denied",
                                        "invalid file",
                                        "cannot remove the current directory",
                                        "directory full",
                                        "bad seek",
                                        "hardware I/O error",
                                        "sharing violation",
                                        "lock violation",
                                        "disk full",
                                        "end of file"};
  if (helpContext) *helpContext = 0;
  if (!error || !maxError) return FALSE;
  // A cause outside the table, such as -1 or 20, reports the generic text.
  const char* cause = (m_cause >= 0 && m_cause <= endOfFile) ? kCauses[m_cause] : kCauses[genericException];
  // snprintf truncates to maxError. An empty name with cause diskFull gives "file: disk full".
  std::snprintf(error, maxError, "%s: %s", m_strFileName.IsEmpty() ? "file" : (LPCSTR)m_strFileName, cause);
  return TRUE;
}

void AFXAPI AfxThrowMemoryException() {
  // The catcher owns the object and releases it with Delete.
  throw new CMemoryException;
}
void AFXAPI AfxThrowNotSupportedException() {
  throw new CNotSupportedException;
}
void AFXAPI AfxThrowInvalidArgException() {
  throw new CInvalidArgException;
}
void AFXAPI AfxThrowResourceException() {
  throw new CResourceException;
}
void AFXAPI AfxThrowFileException(int cause, LONG osError, LPCSTR fileName) {
  throw new CFileException(cause, osError, fileName);
}
