// CPartialFile: a window of `length` bytes at `start` of another file. It owns
// nothing; reads are not cut at the window's end (callers read at most
// GetLength bytes).
#pragma once

#include "core/File.h"

class CPartialFile : public IFile {
 public:
  // Positions the inner file at the window start.
  CPartialFile(IFile* inner, DWORD start, DWORD length) : m_inner(inner), m_start(start), m_length(length) {
    if (m_inner) m_inner->Seek(m_start);
  }

  DWORD GetLength() override { return m_length; }
  DWORD Read(void* buffer, DWORD count) override { return m_inner ? m_inner->Read(buffer, count) : 0; }
  BOOL SeekToBegin() override { return m_inner ? m_inner->Seek(m_start) : FALSE; }
  BOOL SeekRelative(LONG distance) override { return m_inner ? m_inner->SeekRelative(distance) : FALSE; }
  BOOL Seek(DWORD position) override;
  void Close() override {}
  BOOL IsOpen() override { return m_inner ? m_inner->IsOpen() : FALSE; }

 private:
  IFile* m_inner;
  DWORD m_start;
  DWORD m_length;
};
