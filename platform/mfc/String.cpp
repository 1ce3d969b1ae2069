#include "platform/mfc/String.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/mfc/WinApp.h"

namespace {

bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

CString::CString(LPCSTR text) {
  if (text) m_s = text;
}

CString::CString(LPCSTR text, int length) {
  if (text && length > 0) m_s.assign(text, static_cast<size_t>(length));
}

CString::CString(char ch, int repeat) {
  if (repeat > 0) m_s.assign(static_cast<size_t>(repeat), ch);
}

CString& CString::operator=(LPCSTR text) {
  m_s = text ? text : "";
  return *this;
}

CString& CString::operator=(char ch) {
  m_s.assign(1, ch);
  return *this;
}

char CString::GetAt(int index) const {
  if (index < 0 || index >= GetLength()) AfxThrowInvalidArgException();
  return m_s[static_cast<size_t>(index)];
}

void CString::SetAt(int index, char ch) {
  if (index < 0 || index >= GetLength()) AfxThrowInvalidArgException();
  m_s[static_cast<size_t>(index)] = ch;
}

CString& CString::operator+=(const CString& s) {
  m_s += s.m_s;
  return *this;
}
CString& CString::operator+=(LPCSTR s) {
  if (s) m_s += s;
  return *this;
}
CString& CString::operator+=(char ch) {
  m_s += ch;
  return *this;
}
CString operator+(const CString& a, const CString& b) {
  return CString(a.m_s + b.m_s);
}
CString operator+(const CString& a, LPCSTR b) {
  return CString(a.m_s + (b ? b : ""));
}
CString operator+(LPCSTR a, const CString& b) {
  return CString(std::string(a ? a : "") + b.m_s);
}
CString operator+(const CString& a, char b) {
  return CString(a.m_s + b);
}
CString operator+(char a, const CString& b) {
  return CString(std::string(1, a) + b.m_s);
}

int CString::Compare(LPCSTR s) const {
  return std::strcmp(m_s.c_str(), s ? s : "");
}
int CString::CompareNoCase(LPCSTR s) const {
  return strcasecmp(m_s.c_str(), s ? s : "");
}

CString CString::Mid(int first) const {
  return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
  first = std::max(first, 0);
  count = std::max(count, 0);
  if (first >= GetLength()) return CString();
  count = std::min(count, GetLength() - first);
  return CString(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const {
  return Mid(0, count);
}

CString CString::Right(int count) const {
  count = std::clamp(count, 0, GetLength());
  return Mid(GetLength() - count, count);
}

CString CString::SpanIncluding(LPCSTR set) const {
  return Left(static_cast<int>(std::strspn(m_s.c_str(), set ? set : "")));
}

CString CString::SpanExcluding(LPCSTR set) const {
  return Left(static_cast<int>(std::strcspn(m_s.c_str(), set ? set : "")));
}

int CString::Find(char ch, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  const auto p = m_s.find(ch, static_cast<size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(LPCSTR sub, int start) const {
  if (!sub || start < 0 || start > GetLength()) return -1;
  const auto p = m_s.find(sub, static_cast<size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char ch) const {
  const auto p = m_s.rfind(ch);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(LPCSTR set) const {
  const auto p = m_s.find_first_of(set ? set : "");
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

CString& CString::MakeUpper() {
  for (char& c : m_s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return *this;
}

CString& CString::MakeLower() {
  for (char& c : m_s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(m_s.begin(), m_s.end());
  return *this;
}

int CString::Replace(char oldCh, char newCh) {
  int n = 0;
  for (char& c : m_s)
    if (c == oldCh) {
      c = newCh;
      ++n;
    }
  return n;
}

int CString::Replace(LPCSTR oldText, LPCSTR newText) {
  if (!oldText || !*oldText) return 0;
  const std::string from(oldText), to(newText ? newText : "");
  int n = 0;
  for (size_t p = m_s.find(from); p != std::string::npos; p = m_s.find(from, p + to.size())) {
    m_s.replace(p, from.size(), to);
    ++n;
  }
  return n;
}

int CString::Remove(char ch) {
  const auto before = m_s.size();
  std::erase(m_s, ch);
  return static_cast<int>(before - m_s.size());
}

int CString::Insert(int index, char ch) {
  return Insert(index, std::string(1, ch).c_str());
}

int CString::Insert(int index, LPCSTR text) {
  index = std::clamp(index, 0, GetLength());
  m_s.insert(static_cast<size_t>(index), text ? text : "");
  return GetLength();
}

int CString::Delete(int index, int count) {
  index = std::max(index, 0);
  if (count > 0 && index < GetLength())
    m_s.erase(static_cast<size_t>(index), static_cast<size_t>(std::min(count, GetLength() - index)));
  return GetLength();
}

CString& CString::TrimLeft() {
  size_t i = 0;
  while (i < m_s.size() && IsSpace(m_s[i])) ++i;
  m_s.erase(0, i);
  return *this;
}
CString& CString::TrimLeft(char target) {
  return TrimLeft(std::string(1, target).c_str());
}
CString& CString::TrimLeft(LPCSTR targets) {
  const auto p = m_s.find_first_not_of(targets ? targets : "");
  m_s.erase(0, p == std::string::npos ? m_s.size() : p);
  return *this;
}
CString& CString::TrimRight() {
  size_t n = m_s.size();
  while (n > 0 && IsSpace(m_s[n - 1])) --n;
  m_s.resize(n);
  return *this;
}
CString& CString::TrimRight(char target) {
  return TrimRight(std::string(1, target).c_str());
}
CString& CString::TrimRight(LPCSTR targets) {
  const auto p = m_s.find_last_not_of(targets ? targets : "");
  m_s.resize(p == std::string::npos ? 0 : p + 1);
  return *this;
}
CString& CString::Trim() {
  return TrimRight().TrimLeft();
}
CString& CString::Trim(char target) {
  return TrimRight(target).TrimLeft(target);
}
CString& CString::Trim(LPCSTR targets) {
  return TrimRight(targets).TrimLeft(targets);
}

CString CString::Tokenize(LPCSTR tokens, int& start) const {
  if (start < 0 || start >= GetLength()) {
    start = -1;
    return CString();
  }
  const std::string set(tokens ? tokens : "");
  const auto from = m_s.find_first_not_of(set, static_cast<size_t>(start));
  if (from == std::string::npos) {
    start = -1;
    return CString();
  }
  auto to = m_s.find_first_of(set, from);
  if (to == std::string::npos) to = m_s.size();
  start = static_cast<int>(std::min(to + 1, m_s.size() + 1));
  return CString(m_s.substr(from, to - from));
}

void CString::FormatV(LPCSTR format, va_list args) {
  if (!format) AfxThrowInvalidArgException();
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) AfxThrowInvalidArgException();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  m_s = std::move(out);
}

void CString::Format(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::AppendFormat(LPCSTR format, ...) {
  CString more;
  va_list args;
  va_start(args, format);
  more.FormatV(format, args);
  va_end(args);
  m_s += more.m_s;
}

void CString::Append(LPCSTR text, int length) {
  if (text && length > 0) m_s.append(text, static_cast<size_t>(length));
}

BOOL CString::LoadString(UINT id) {
  return LoadString(AfxGetResourceHandle(), id);
}

BOOL CString::LoadString(HINSTANCE instance, UINT id) {
  // A string of the table is at most 65535 characters.
  std::vector<char> buffer(4096);
  int n = ::LoadStringA(instance, id, buffer.data(), static_cast<int>(buffer.size()));
  if (n >= static_cast<int>(buffer.size()) - 1) {
    buffer.resize(65536 * 4);
    n = ::LoadStringA(instance, id, buffer.data(), static_cast<int>(buffer.size()));
  }
  if (n <= 0) {
    m_s.clear();
    return FALSE;
  }
  m_s.assign(buffer.data(), static_cast<size_t>(n));
  return TRUE;
}

LPSTR CString::GetBuffer(int minLength) {
  if (minLength > GetLength()) m_s.resize(static_cast<size_t>(minLength));
  return m_s.data();
}

LPSTR CString::GetBufferSetLength(int length) {
  m_s.resize(static_cast<size_t>(std::max(length, 0)));
  return m_s.data();
}

void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) newLength = static_cast<int>(std::strlen(m_s.c_str()));
  m_s.resize(static_cast<size_t>(std::min(newLength, GetLength())));
}

BOOL AfxExtractSubString(CString& result, LPCSTR fullString, int subString, char separator) {
  result.Empty();
  if (!fullString || subString < 0) return FALSE;
  const char* p = fullString;
  for (; subString > 0; --subString) {
    p = std::strchr(p, separator);
    if (!p) return FALSE;
    ++p;
  }
  const char* end = std::strchr(p, separator);
  result = CString(p, end ? static_cast<int>(end - p) : static_cast<int>(std::strlen(p)));
  return TRUE;
}
