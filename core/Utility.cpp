#include "core/Utility.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// MulDiv: a * b / c rounded half away from zero in 64 bits; -1 when c is 0 or
// the result does not fit an int.
int MulDivRounded(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  std::int64_t q = product / c;
  const std::int64_t r = product % c;
  if (2 * std::llabs(r) >= std::llabs(static_cast<std::int64_t>(c))) q += ((product < 0) != (c < 0)) ? -1 : 1;
  if (q > std::numeric_limits<int>::max() || q < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(q);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int SaturateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

void CentreSpan(int sourceLength, int targetLength, int* sourceFirst, int* targetFirst, int* sourceLast,
                int* targetLast) {
  int sf = 0, tf = 0, sl = 0, tl = 0;
  if (sourceLength > 0 && targetLength > 0) {
    if (sourceLength == targetLength) {
      sl = tl = sourceLength - 1;
    } else if (targetLength > sourceLength) {
      const int d = (targetLength - sourceLength) / 2;
      tf = d;
      sl = sourceLength - 1;
      tl = d + sourceLength - 1;
    } else {
      const int d = (sourceLength - targetLength) / 2;
      sf = d;
      sl = d + targetLength - 1;
      tl = targetLength - 1;
    }
  }
  *sourceFirst = sf;
  *targetFirst = tf;
  *sourceLast = sl;
  *targetLast = tl;
}

void FitSize(int* width, int* height, int maxWidth, int maxHeight) {
  if (*width <= 0 || *height <= 0 || maxWidth <= 0 || maxHeight <= 0) {
    *width = 0;
    *height = 0;
    return;
  }
  if (*width <= maxWidth && *height <= maxHeight) return;
  if (static_cast<double>(*height) / maxHeight > static_cast<double>(*width) / maxWidth) {
    *width = MulDivRounded(*width, maxHeight, *height);
    *height = maxHeight;
  } else {
    *height = MulDivRounded(*height, maxWidth, *width);
    *width = maxWidth;
  }
}

RECT CentreRect(const RECT& rect, int width, int height) {
  RECT out{0, 0, 0, 0};
  if (rect.right <= rect.left || rect.bottom <= rect.top || width <= 0 || height <= 0) return out;
  out = rect;
  const std::int64_t extentX = static_cast<std::int64_t>(rect.right) - rect.left;
  const std::int64_t extentY = static_cast<std::int64_t>(rect.bottom) - rect.top;
  if (width < extentX) {
    out.left = static_cast<LONG>(rect.left + (extentX - width) / 2);
    out.right = out.left + width;
  }
  if (height < extentY) {
    out.top = static_cast<LONG>(rect.top + (extentY - height) / 2);
    out.bottom = out.top + height;
  }
  return out;
}

BOOL ParseDecimal(int* sign, LPCSTR text, int* value) {
  if (text == nullptr || value == nullptr) return FALSE;
  const char* p = text;
  if (sign != nullptr && (*p == '+' || *p == '-')) {
    *sign = *p == '-' ? -1 : 1;
    ++p;
  }
  for (; *p != '\0'; ++p) {
    if (!IsDigit(*p)) return FALSE;
    const std::int64_t next = static_cast<std::int64_t>(*value) * 10 + (*p - '0');
    if (next > std::numeric_limits<int>::max() || next < std::numeric_limits<int>::min()) return FALSE;
    *value = static_cast<int>(next);
  }
  return TRUE;
}

int ParseHex(LPCSTR text) {
  if (text == nullptr) return 0;
  std::uint32_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    if (IsDBCSLeadByte(static_cast<BYTE>(c))) break;
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return static_cast<int>(value);
}

BOOL ParseDouble(double* value, LPCSTR text) {
  if (value == nullptr || text == nullptr) return FALSE;
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Integer part: at most ten digits, within the int range.
  int digits = 0;
  std::int64_t integer = 0;
  for (; IsDigit(*p); ++p) {
    if (++digits > 10) return FALSE;
    integer = integer * 10 + (*p - '0');
  }
  if (integer > std::numeric_limits<int>::max()) return FALSE;
  double result = *value + static_cast<double>(integer);
  if (*p == '.') {
    ++p;
    double scale = 0.1;
    for (; IsDigit(*p); ++p) {
      result += (*p - '0') * scale;
      scale *= 0.1;
    }
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    bool negativeExponent = false;
    if (*p == '+' || *p == '-') {
      negativeExponent = *p == '-';
      ++p;
    }
    if (!IsDigit(*p)) return FALSE;
    int exponent = 0;
    for (; IsDigit(*p); ++p) {
      exponent = exponent * 10 + (*p - '0');
      if (exponent > 10000) return FALSE;  // far past the double range either way
    }
    if (!negativeExponent && digits + exponent - 1 >= 309) return FALSE;
    if (negativeExponent && digits - exponent - 1 < -307) return FALSE;
    for (int i = 0; i < exponent; ++i) result = negativeExponent ? result / 10.0 : result * 10.0;
  }
  if (*p != '\0') return FALSE;
  *value = negative ? -result : result;
  return TRUE;
}

int ScaleToInt(double factor, double value) {
  return SaturateToInt(std::trunc(value * factor));
}

double PixelsToMillimetres(int pixels, int dotsPerInch) {
  if (dotsPerInch <= 0) return 0.0;
  return std::floor(pixels * 25.4 / dotsPerInch * 100.0) / 100.0;
}

double PixelsToInches(int pixels, int dotsPerInch) {
  if (dotsPerInch <= 0) return 0.0;
  return std::floor(static_cast<double>(pixels) / dotsPerInch * 100.0) / 100.0;
}

int MillimetresToPixels(double millimetres, int dotsPerInch) {
  return ScaleToInt(millimetres / 25.4, dotsPerInch);
}

void SeedRandom() {
  srand(GetTickCount());
}

int RandomRange(int n) {
  return static_cast<int>(static_cast<std::int64_t>(rand()) * (static_cast<std::int64_t>(n) + 1) / 0x8000);
}

DWORD TickDifference(DWORD earlier, DWORD later) {
  return later >= earlier ? later - earlier : later - earlier - 1u;
}

BOOL TruncateChars(LPSTR string, int count) {
  if (string == nullptr) return FALSE;
  char* p = string;
  for (int i = 0; i < count; ++i) {
    if (*p == '\0') return FALSE;
    if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != '\0')
      p += 2;
    else
      ++p;
  }
  const BOOL cut = *p != '\0';
  *p = '\0';
  return cut;
}

int ResolvePathNames(LPCSTR path, std::string& out) {
  out.clear();
  if (path == nullptr) return 0;
  std::vector<char> full(MAX_PATH);
  DWORD length = GetFullPathNameA(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length + 1);
    length = GetFullPathNameA(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return 0;
  const std::string absolute(full.data(), length);
  std::string result;
  std::size_t start = 0;
  while (start < absolute.size()) {
    std::size_t end = absolute.find('\\', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string part = absolute.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    WIN32_FIND_DATAA data;
    const std::string prefix = result + "\\" + part;
    HANDLE find = FindFirstFileA(prefix.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    FindClose(find);
    result += "\\";
    result += data.cFileName;
  }
  if (result.empty()) result.assign(1, '\\');
  out = result;
  return static_cast<int>(out.size());
}

BOOL FormatNumber(std::string& text, int value, BOOL asciiDigits, BOOL thousands) {
  text.clear();
  if (value < 0) return FALSE;
  const std::string digits = std::to_string(value);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const int d = digits[i] - '0';
    if (asciiDigits) {
      text.push_back(digits[i]);
    } else {
      text.push_back(static_cast<char>(0x82));
      text.push_back(static_cast<char>(0x4F + d));
    }
    const std::size_t remaining = digits.size() - 1 - i;
    if (thousands && remaining > 0 && remaining % 3 == 0) text.push_back(',');
  }
  return TRUE;
}

void Vec2MultiplyAdd(D3DXVECTOR4* out, const D3DXVECTOR4& a, const D3DXVECTOR4& v, float s) {
  out->x = a.x + v.x * s;
  out->y = a.y + v.y * s;
}

float Vec3Distance(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void Vec2Normalize(D3DXVECTOR4* v) {
  const float length = std::sqrt(v->x * v->x + v->y * v->y);
  if (!(length > 0.0f)) return;
  v->x /= length;
  v->y /= length;
}

void SAlignedArray::Free() {
  if (data != nullptr) ::operator delete[](data, std::align_val_t(16));
  Clear();
}

BOOL SAlignedArray::Reserve(UINT n, UINT elementSize) {
  if (n <= capacity) return TRUE;
  const std::uint64_t bytes = static_cast<std::uint64_t>(n) * elementSize;
  if (elementSize == 0 || bytes > 0x7FFFFFFFu) return FALSE;
  void* fresh = ::operator new[](static_cast<std::size_t>(bytes), std::align_val_t(16), std::nothrow);
  if (fresh == nullptr) return FALSE;
  if (data != nullptr) {
    std::memcpy(fresh, data, static_cast<std::size_t>(count) * elementSize);
    ::operator delete[](data, std::align_val_t(16));
  }
  data = fresh;
  capacity = n;
  return TRUE;
}
