/*
 * Implements file classes over Win32 handles and over memory. CFile wraps a HANDLE and turns
 * failures into thrown CFileException pointers, except Open, which reports through its optional
 * out-parameter. CStdioFile adds a read buffer on top of CFile, plus text-mode "\r\n" translation;
 * every operation that moves the OS position first accounts for unread buffered bytes and drops
 * the buffer. CMemFile keeps the data in a heap block or a caller's block, with its own position
 * and size, and grows in steps of m_nGrowBytes.
 */
#include "platform/mfc/File.h"

#include <cstdlib>
#include <cstring>

IMPLEMENT_DYNAMIC(CFile, CObject)

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

// The file starts without a handle and owns nothing, so the destructor closes nothing.
CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

// A handle given here is borrowed: the destructor leaves it open.
CFile::CFile(HANDLE file) : m_hFile(file), m_bCloseOnDelete(FALSE) {}

CFile::CFile(LPCSTR fileName, UINT openFlags) : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {
  CFileException e;
  // The constructor reports failure by throwing the cause, OS error and name that Open recorded.
  if (!Open(fileName, openFlags, &e)) AfxThrowFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
}

CFile::~CFile() {
  // Abort is used rather than Close, so a failed close during destruction does not throw.
  if (m_hFile != hFileNull && m_bCloseOnDelete) Abort();
}

BOOL CFile::Open(LPCSTR fileName, UINT openFlags, CFileException* error) {
  // The error record is reset first, so a successful open leaves its cause at none.
  if (error) {
    error->m_cause = CFileException::none;
    error->m_lOsError = 0;
    error->m_strFileName = fileName;
  }
  m_strFileName = fileName;
  DWORD access = 0;
  // The low two bits choose the access; any value other than the three modes is rejected.
  switch (openFlags & 3) {
    case modeRead:
      access = GENERIC_READ;
      break;
    case modeWrite:
      access = GENERIC_WRITE;
      break;
    case modeReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    default:
      if (error) error->m_cause = CFileException::genericException;
      return FALSE;
  }
  DWORD share = 0;
  // Share bits that match none of the listed modes are rejected.
  switch (openFlags & 0x70) {
    case shareCompat:
    case shareExclusive:
      share = 0;
      break;
    case shareDenyWrite:
      share = FILE_SHARE_READ;
      break;
    case shareDenyRead:
      share = FILE_SHARE_WRITE;
      break;
    case shareDenyNone:
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    default:
      if (error) error->m_cause = CFileException::genericException;
      return FALSE;
  }
  DWORD disposition = OPEN_EXISTING;
  // modeCreate truncates via CREATE_ALWAYS unless modeNoTruncate is set, which opens or creates
  // while keeping the content; without modeCreate the file must already exist.
  if (openFlags & modeCreate) disposition = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
  HANDLE h = ::CreateFileA(fileName, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) {
      error->m_lOsError = static_cast<LONG>(::GetLastError());
      error->m_cause = CFileException::OsErrorToException(error->m_lOsError);
    }
    return FALSE;
  }
  m_hFile = h;
  // Only a handle that Open made is closed by the destructor.
  m_bCloseOnDelete = TRUE;
  return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
  if (count == 0) return 0;
  DWORD read = 0;
  // A short read at end of file is not an error; a read there returns 0.
  if (!::ReadFile(m_hFile, buffer, count, &read, nullptr))
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName);
  return read;
}

void CFile::Write(const void* buffer, UINT count) {
  if (count == 0) return;
  DWORD written = 0;
  if (!::WriteFile(m_hFile, buffer, count, &written, nullptr))
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName);
  // A write that succeeds but writes fewer bytes than asked counts as a full disk.
  if (written != count) AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  LARGE_INTEGER distance, position;
  distance.QuadPart = offset;
  // The result is the new absolute position.
  if (!::SetFilePointerEx(m_hFile, distance, &position, from))
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName);
  return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetLength() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(m_hFile, &size))
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName);
  return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::SetLength(ULONGLONG newLength) {
  // Moves to the new length and cuts or extends the file there, leaving the position at newLength.
  Seek(static_cast<LONGLONG>(newLength), begin);
  if (!::SetEndOfFile(m_hFile)) CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName);
}

ULONGLONG CFile::GetPosition() const {
  LARGE_INTEGER zero, position;
  zero.QuadPart = 0;
  // A zero move from the current point reads the position without changing it.
  if (!::SetFilePointerEx(m_hFile, zero, &position, current))
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName);
  return static_cast<ULONGLONG>(position.QuadPart);
}

void CFile::Flush() {
  // Without a handle there is nothing to flush.
  if (m_hFile != hFileNull && !::FlushFileBuffers(m_hFile))
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName);
}

void CFile::Close() {
  BOOL ok = TRUE;
  if (m_hFile != hFileNull) ok = ::CloseHandle(m_hFile);
  // The handle is cleared before any throw, so a failed close is not tried again by the
  // destructor.
  m_hFile = hFileNull;
  m_bCloseOnDelete = FALSE;
  if (!ok) CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName);
}

void CFile::Abort() {
  if (m_hFile != hFileNull) ::CloseHandle(m_hFile);
  m_hFile = hFileNull;
  m_bCloseOnDelete = FALSE;
}

CString CFile::GetFileName() const {
  // Takes whichever separator comes last; with none, -1 + 1 keeps the whole name. For example,
  // "a/b\\c.txt" gives "c.txt".
  const int slash = std::max(m_strFileName.ReverseFind('\\'), m_strFileName.ReverseFind('/'));
  return m_strFileName.Mid(slash + 1);
}

// ---------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CStdioFile, CFile)

CStdioFile::CStdioFile(LPCSTR fileName, UINT openFlags) {
  CFileException e;
  if (!Open(fileName, openFlags, &e)) AfxThrowFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
}

BOOL CStdioFile::Open(LPCSTR fileName, UINT openFlags, CFileException* error) {
  // The file is in text mode unless typeBinary is set; both type bits are removed before the flags
  // reach CFile::Open.
  m_text = !(openFlags & typeBinary);
  // A reopened file must not serve bytes buffered from the previous one.
  DropBuffer();
  return CFile::Open(fileName, openFlags & ~static_cast<UINT>(typeText | typeBinary), error);
}

void CStdioFile::DropBuffer() {
  m_bufferPos = m_bufferLen = 0;
}

int CStdioFile::NextChar() {
  // The buffer is refilled when used up; -1 signals end of file.
  if (m_bufferPos == m_bufferLen) {
    m_bufferPos = 0;
    m_bufferLen = CFile::Read(m_buffer, sizeof m_buffer);
    if (m_bufferLen == 0) return -1;
  }
  return static_cast<unsigned char>(m_buffer[m_bufferPos++]);
}

BOOL CStdioFile::ReadString(CString& line) {
  std::string out;
  int c = NextChar();
  // Only an immediate end of file gives FALSE; a last line without '\n' still returns TRUE.
  if (c < 0) {
    line.Empty();
    return FALSE;
  }
  while (c >= 0 && c != '\n') {
    out += static_cast<char>(c);
    c = NextChar();
  }
  // The '\n' itself is never stored, and text mode also drops a trailing '\r'.
  if (m_text && !out.empty() && out.back() == '\r') out.pop_back();
  line = CString(out);
  return TRUE;
}

LPSTR CStdioFile::ReadString(LPSTR buffer, UINT maxCount) {
  if (!buffer || maxCount == 0) return nullptr;
  UINT n = 0;
  // One slot is kept for the terminator, so maxCount 4 holds at most 3 characters.
  while (n + 1 < maxCount) {
    const int c = NextChar();
    if (c < 0) break;
    if (m_text && c == '\r') {
      // "\r\n" reads as "\n".
      const int next = NextChar();
      if (next == '\n') {
        buffer[n++] = '\n';
        break;
      }
      // NextChar just took this byte from the buffer, so m_bufferPos is at least 1 and the step
      // back pushes the byte back.
      if (next >= 0) --m_bufferPos;
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = 0;
  // Returns null only when nothing was read before end of file.
  return n ? buffer : nullptr;
}

void CStdioFile::WriteString(LPCSTR text) {
  if (!text) AfxThrowInvalidArgException();
  std::string out;
  for (const char* p = text; *p; ++p) {
    // Text mode writes '\n' as "\r\n".
    if (m_text && *p == '\n') out += '\r';
    out += *p;
  }
  Write(out.data(), static_cast<UINT>(out.size()));
}

UINT CStdioFile::Read(void* buffer, UINT count) {
  auto* out = static_cast<BYTE*>(buffer);
  UINT n = 0;
  while (n < count) {
    const int c = NextChar();
    if (c < 0) break;
    out[n++] = static_cast<BYTE>(c);
  }
  return n;
}

void CStdioFile::Write(const void* buffer, UINT count) {
  // The OS position is ahead of the reader by the unread buffered bytes; seeking back makes the
  // write land where reading stopped. For example, with 512 bytes buffered and 100 consumed, it
  // seeks back 412.
  if (m_bufferPos != m_bufferLen) CFile::Seek(-static_cast<LONGLONG>(m_bufferLen - m_bufferPos), current);
  DropBuffer();
  CFile::Write(buffer, count);
}

ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from) {
  // Relative seeks get the same correction for unread bytes.
  if (from == current) offset -= static_cast<LONGLONG>(m_bufferLen - m_bufferPos);
  DropBuffer();
  return CFile::Seek(offset, from);
}

ULONGLONG CStdioFile::GetPosition() const {
  // The logical position is the OS position minus the unread buffered bytes.
  return CFile::GetPosition() - (m_bufferLen - m_bufferPos);
}

void CStdioFile::Close() {
  // The buffer is dropped so a later reopen does not read stale bytes.
  DropBuffer();
  CFile::Close();
}

void CStdioFile::Abort() {
  DropBuffer();
  CFile::Abort();
}

// ---------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CMemFile, CFile)

CMemFile::CMemFile(UINT growBytes) : m_nGrowBytes(growBytes) {}

CMemFile::CMemFile(BYTE* buffer, UINT size, UINT growBytes) : m_nGrowBytes(0) {
  Attach(buffer, size, growBytes);
}

CMemFile::~CMemFile() {
  // Close frees the buffer only when this object owns it.
  if (m_lpBuffer) Close();
}

void CMemFile::Attach(BYTE* buffer, UINT size, UINT growBytes) {
  // The old buffer is freed only when it is owned; an attached buffer is marked not owned.
  if (m_lpBuffer && m_bAutoDelete) Free(m_lpBuffer);
  m_nGrowBytes = growBytes;
  m_nPosition = 0;
  m_nBufferSize = size;
  // A growing attached file starts empty; a fixed one holds the buffer's bytes.
  m_nFileSize = growBytes == 0 ? size : 0;
  m_lpBuffer = buffer;
  m_bAutoDelete = FALSE;
}

BYTE* CMemFile::Detach() {
  BYTE* b = m_lpBuffer;
  m_lpBuffer = nullptr;
  // The file forgets the block without freeing it and becomes empty.
  m_nFileSize = m_nBufferSize = m_nPosition = 0;
  return b;
}

BYTE* CMemFile::Alloc(SIZE_T bytes) {
  return static_cast<BYTE*>(std::malloc(bytes));
}
BYTE* CMemFile::Realloc(BYTE* block, SIZE_T bytes) {
  return static_cast<BYTE*>(std::realloc(block, bytes));
}
void CMemFile::Free(BYTE* block) {
  std::free(block);
}

void CMemFile::GrowFile(SIZE_T newLength) {
  if (newLength <= m_nBufferSize) return;
  // A fixed-size file, with m_nGrowBytes of 0, cannot grow.
  if (m_nGrowBytes == 0) AfxThrowMemoryException();
  // Grows in whole steps: with size 0, step 1024 and newLength 1500, the loop gives 2048.
  SIZE_T size = m_nBufferSize;
  while (size < newLength) size += m_nGrowBytes;
  // Realloc keeps the existing bytes.
  BYTE* block = m_lpBuffer ? Realloc(m_lpBuffer, size) : Alloc(size);
  if (!block) AfxThrowMemoryException();
  m_lpBuffer = block;
  m_nBufferSize = size;
}

UINT CMemFile::Read(void* buffer, UINT count) {
  // A position at or past the end reads nothing.
  if (count == 0 || m_nPosition >= m_nFileSize) return 0;
  const SIZE_T n = std::min<SIZE_T>(count, m_nFileSize - m_nPosition);
  std::memcpy(buffer, m_lpBuffer + m_nPosition, n);
  m_nPosition += n;
  return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buffer, UINT count) {
  if (count == 0) return;
  // A write past the buffer grows it to cover the new end first.
  if (m_nPosition + count > m_nBufferSize) GrowFile(m_nPosition + count);
  std::memcpy(m_lpBuffer + m_nPosition, buffer, count);
  m_nPosition += count;
  // The size grows only when a write passes the old end.
  if (m_nPosition > m_nFileSize) m_nFileSize = m_nPosition;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
  // begin, current and end choose the base; any other value throws.
  LONGLONG base = 0;
  if (from == current)
    base = static_cast<LONGLONG>(m_nPosition);
  else if (from == end)
    base = static_cast<LONGLONG>(m_nFileSize);
  else if (from != begin)
    AfxThrowInvalidArgException();
  const LONGLONG pos = base + offset;
  // A negative result throws; a position beyond the size is allowed, where a read returns 0 and a
  // write extends the file.
  if (pos < 0) AfxThrowFileException(CFileException::badSeek);
  m_nPosition = static_cast<SIZE_T>(pos);
  return m_nPosition;
}

void CMemFile::SetLength(ULONGLONG newLength) {
  if (newLength > m_nBufferSize) GrowFile(static_cast<SIZE_T>(newLength));
  // Shrinking the file pulls the position back to the new end.
  if (newLength < m_nPosition) m_nPosition = static_cast<SIZE_T>(newLength);
  m_nFileSize = static_cast<SIZE_T>(newLength);
}

void CMemFile::Close() {
  // A caller's attached block is not freed, only forgotten.
  if (m_lpBuffer && m_bAutoDelete) Free(m_lpBuffer);
  m_lpBuffer = nullptr;
  m_nBufferSize = m_nFileSize = m_nPosition = 0;
}
