// Korean particles: the written form of a particle after a word depends on
// whether the word's last syllable ends in a consonant (its patchim). Results
// live in a ring of 32 fixed buffers of 1024 UTF-16 units, so a result stays
// valid until 32 more have been made. Main thread only.
#pragma once

#include <cstddef>

#include "platform/win32/Win32Types.h"

class CHangulPatchimCheck {
 public:
  static constexpr int kBufferCount = 32;
  static constexpr int kBufferUnits = 1024;
  static constexpr int kParticleTypes = 9;

  // The process's instance.
  static CHangulPatchimCheck& Instance();

  // The final consonant of the word's last character as a number of the
  // Hangul compatibility jamo order (1 = ㄱ ... 9 = ㄹ ... 30 = ㅎ); 0 when it has
  // none, is not a Hangul syllable, or the word is empty (or null).
  static int FinalConsonant(LPCWSTR word);
  static BOOL HasFinalConsonant(LPCWSTR word) { return FinalConsonant(word) != 0; }
  // base + 1 when word1 has a final consonant, + 2 when word2 has.
  static int FinalConsonantCode(int base, LPCWSTR word1, LPCWSTR word2);
  // The particle type (0..8) that a written particle selects, or -1.
  static int ParticleType(LPCWSTR particle);
  // The form of particle `type` that suits the word (may be empty: type 7
  // after a vowel); null for an unknown type.
  static LPCWSTR ParticleFor(LPCWSTR word, int type);

  // When the word starts with a Hangul syllable: the word and the particle of
  // `type` in the next ring buffer. Otherwise, for an unknown type, or when
  // the two would not fit in a buffer: the word itself.
  LPCWSTR AppendParticle(LPCWSTR word, int type);
  // When the word starts with a Hangul syllable and `particle` is a known
  // written particle: AppendParticle with its type. Otherwise the word
  // followed by `particle` as written, in the next ring buffer (the word
  // itself when they would not fit).
  LPCWSTR ChooseParticle(LPCWSTR word, LPCWSTR particle);

  // Copies the word into `destination` (capacity units, terminator included)
  // giving its last syllable the final consonant `number` (compatibility jamo
  // order; 0 removes it). Answers the units copied, or -1 when the word does
  // not fit or `number` is no final consonant.
  static int SetFinalConsonant(LPCWSTR source, LPWSTR destination, std::size_t capacity, int number);
  // Copies at most limit - 1 units and a terminator (no limit when limit is
  // negative); answers the units copied.
  static int CopyWide(LPWSTR destination, LPCWSTR source, int limit);
  // Copies whole UTF-8 characters (1, 2 or 3 bytes by the lead byte) while
  // they fit in `limit` bytes, then a terminator (destination holds limit + 1
  // bytes); answers the bytes copied.
  static int CopyUtf8(LPSTR destination, LPCSTR source, int limit);

 private:
  LPWSTR NextBuffer();

  WCHAR m_buffers[kBufferCount][kBufferUnits] = {};
  int m_next = 0;
};
