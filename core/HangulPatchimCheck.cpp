/*
 * Chooses the form of a Korean particle from the final consonant of a word's last syllable,
 * reading that consonant from the syllable's code. A syllable's offset from kFirstSyllable modulo
 * kFinals is its final index, which kFinalToCompat turns into a compatibility number.
 * ParticleType, ParticleFor and the Append/Choose pair build on one another, the last two writing
 * into the next buffer of the instance's ring. SetFinalConsonant runs the same arithmetic
 * backwards.
 */
#include "core/HangulPatchimCheck.h"

#include <cstring>

namespace {

constexpr WCHAR kFirstSyllable = 0xAC00;
constexpr WCHAR kLastSyllable = 0xD7A3;
constexpr int kFinals = 28;  // 27 final consonants and "none"

// Final consonant index (1..27, the order of the syllable block) to its
// number in the compatibility jamo order (1..30).
constexpr int kFinalToCompat[kFinals] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 14,
                                         15, 16, 17, 18, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30};

struct Particle {
  const char16_t* with;     // after a final consonant
  const char16_t* without;  // after a vowel
};

// Indexed by particle type 0..8, the numbering kWritten and ParticleFor share; type 7 has an empty
// form after a vowel.
constexpr Particle kParticles[CHangulPatchimCheck::kParticleTypes] = {
    {u"은", u"는"},       {u"이", u"가"},   {u"을", u"를"}, {u"과", u"와"},  {u"으로", u"로"},
    {u"이라도", u"라도"}, {u"이면", u"면"}, {u"이다", u""}, {u"이나", u"나"}};

// The written forms that select each type.
struct Written {
  const char16_t* text;
  int type;
};
// Both forms of a type are listed, so a caller's wrong form is still recognised and replaced by
// the right one; type 7 is listed only in its after-consonant form.
constexpr Written kWritten[] = {{u"은", 0}, {u"는", 0},   {u"이", 1},   {u"가", 1},   {u"을", 2},   {u"를", 2},
                                {u"와", 3}, {u"과", 3},   {u"로", 4},   {u"으로", 4}, {u"라도", 5}, {u"이라도", 5},
                                {u"면", 6}, {u"이면", 6}, {u"이다", 7}, {u"나", 8},   {u"이나", 8}};

constexpr int kCompatRieul = 9;

bool IsSyllable(WCHAR c) {
  return c >= kFirstSyllable && c <= kLastSyllable;
}

std::size_t Length(LPCWSTR text) {
  std::size_t n = 0;
  if (text)
    while (text[n] != 0) ++n;
  return n;
}

bool Equal(LPCWSTR a, const char16_t* b) {
  std::size_t i = 0;
  for (; a[i] != 0 && b[i] != 0; ++i)
    if (a[i] != b[i]) return false;
  // Equal only when both strings end at the same index, so a shorter form does not match a longer
  // one that starts with it.
  return a[i] == b[i];
}

}  // namespace

CHangulPatchimCheck& CHangulPatchimCheck::Instance() {
  static CHangulPatchimCheck instance;
  return instance;
}

int CHangulPatchimCheck::FinalConsonant(LPCWSTR word) {
  const std::size_t n = Length(word);
  if (n == 0) return 0;
  const WCHAR last = word[n - 1];
  if (!IsSyllable(last)) return 0;
  // Example: 0xAC01 is offset 1, final index 1, compat 1; 0xAC00 gives index 0 and so 0, no final
  // consonant.
  return kFinalToCompat[(last - kFirstSyllable) % kFinals];
}

int CHangulPatchimCheck::FinalConsonantCode(int base, LPCWSTR word1, LPCWSTR word2) {
  return base + (HasFinalConsonant(word1) ? 1 : 0) + (HasFinalConsonant(word2) ? 2 : 0);
}

int CHangulPatchimCheck::ParticleType(LPCWSTR particle) {
  if (particle == nullptr) return -1;
  for (const Written& w : kWritten)
    if (Equal(particle, w.text)) return w.type;
  return -1;
}

LPCWSTR CHangulPatchimCheck::ParticleFor(LPCWSTR word, int type) {
  if (type < 0 || type >= kParticleTypes) return nullptr;
  const int final = FinalConsonant(word);
  // "으로" follows any final consonant but ㄹ.
  const bool with = type == 4 ? (final != 0 && final != kCompatRieul) : final != 0;
  return reinterpret_cast<LPCWSTR>(with ? kParticles[type].with : kParticles[type].without);
}

LPWSTR CHangulPatchimCheck::NextBuffer() {
  LPWSTR buffer = m_buffers[m_next];
  // Wraps after kBufferCount calls, which is why a result stays valid only until 32 later ones.
  m_next = (m_next + 1) % kBufferCount;
  return buffer;
}

LPCWSTR CHangulPatchimCheck::AppendParticle(LPCWSTR word, int type) {
  // Only the first character decides whether the word is treated as Korean; the particle form
  // follows from the last.
  if (word == nullptr || !IsSyllable(word[0])) return word;
  LPCWSTR particle = ParticleFor(word, type);
  if (particle == nullptr) return word;
  const std::size_t w = Length(word), p = Length(particle);
  // One unit is kept for the terminator: a 1020-unit word and a 3-unit particle just fit in 1024.
  if (w + p + 1 > static_cast<std::size_t>(kBufferUnits)) return word;
  LPWSTR buffer = NextBuffer();
  std::memcpy(buffer, word, w * sizeof(WCHAR));
  std::memcpy(buffer + w, particle, p * sizeof(WCHAR));
  buffer[w + p] = 0;
  return buffer;
}

LPCWSTR CHangulPatchimCheck::ChooseParticle(LPCWSTR word, LPCWSTR particle) {
  if (word == nullptr) return word;
  const int type = ParticleType(particle);
  // A null or unknown particle falls through; a null particle has length 0, so the result is then
  // a copy of the word alone.
  if (IsSyllable(word[0]) && type >= 0) return AppendParticle(word, type);
  const std::size_t w = Length(word), p = Length(particle);
  if (w + p + 1 > static_cast<std::size_t>(kBufferUnits)) return word;
  LPWSTR buffer = NextBuffer();
  std::memcpy(buffer, word, w * sizeof(WCHAR));
  if (p) std::memcpy(buffer + w, particle, p * sizeof(WCHAR));
  buffer[w + p] = 0;
  return buffer;
}

int CHangulPatchimCheck::SetFinalConsonant(LPCWSTR source, LPWSTR destination, std::size_t capacity, int number) {
  if (source == nullptr || destination == nullptr) return -1;
  int final = -1;
  for (int i = 0; i < kFinals; ++i)
    if (kFinalToCompat[i] == number) final = i;
  if (final < 0) return -1;
  const std::size_t n = Length(source);
  if (n + 1 > capacity) return -1;
  std::memcpy(destination, source, n * sizeof(WCHAR));
  destination[n] = 0;
  if (n > 0 && IsSyllable(destination[n - 1])) {
    // Rounds the offset down to a multiple of kFinals, dropping the current final before the new
    // index is added; a last character that is no syllable stays unchanged.
    const int base = (destination[n - 1] - kFirstSyllable) / kFinals * kFinals;
    destination[n - 1] = static_cast<WCHAR>(kFirstSyllable + base + final);
  }
  return static_cast<int>(n);
}

int CHangulPatchimCheck::CopyWide(LPWSTR destination, LPCWSTR source, int limit) {
  if (destination == nullptr || source == nullptr || limit == 0) return 0;
  int n = 0;
  // Limit 1 copies only the terminator; limit 0 returned above without writing anything.
  while (source[n] != 0 && (limit < 0 || n < limit - 1)) {
    destination[n] = source[n];
    ++n;
  }
  destination[n] = 0;
  return n;
}

int CHangulPatchimCheck::CopyUtf8(LPSTR destination, LPCSTR source, int limit) {
  if (destination == nullptr || source == nullptr || limit < 0) return 0;
  int n = 0;
  while (source[n] != 0) {
    const unsigned char lead = static_cast<unsigned char>(source[n]);
    // The size comes from the lead byte alone: 0xE0 and above counts 3, 0xC0 to 0xDF counts 2, any
    // other byte 1.
    const int size = lead >= 0xE0 ? 3 : (lead >= 0xC0 ? 2 : 1);
    // A character that would pass limit ends the copy, so no multibyte character is cut, and so
    // does a terminator inside its expected bytes.
    if (n + size > limit) break;
    bool whole = true;
    for (int i = 1; i < size; ++i)
      if (source[n + i] == 0) whole = false;
    if (!whole) break;
    std::memcpy(destination + n, source + n, static_cast<std::size_t>(size));
    n += size;
  }
  destination[n] = 0;
  return n;
}
