/*
 * Exercises the program's Win32 file layer on a POSIX host, where fork, waitpid and mkfifo appear
 * next to it. The tests cover CreateFileA dispositions, share modes within one process and across
 * processes, read, write and seek edges including 64-bit positions, per-handle file pointers,
 * reads from two threads, pipes, FindFirstFileA wildcards, GetFullPathNameA, directories and
 * SafeFileNameComponent. Each test or case makes its own TempFolder, so files never carry over.
 * Most checks read GetLastError right after the call under test, including after successes, which
 * must leave ERROR_SUCCESS.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/Win32.h"
#include "platform/win32/tests/TempFolder.h"

namespace {

using win32test::TempFolder;

// Fixes everything but access, share mode and disposition: no security attributes, normal
// attributes and no template handle.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads from the current pointer in chunk-sized pieces until a read fails or returns zero bytes.
// With a chunk of 2, "hello" takes reads of 2, 2 and 1 bytes plus a final empty read, which shows
// that the pointer advances after each read.
std::string ReadAll(HANDLE file, DWORD chunk) {
  std::string out;
  std::vector<char> buffer(chunk);
  DWORD read = 0;
  while (ReadFile(file, buffer.data(), chunk, &read, nullptr) && read > 0) out.append(buffer.data(), read);
  return out;
}

// TempFolder builds paths with '/'; every slash is replaced so the layer is given Windows
// separators.
std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

TEST(Files, BackslashPathsReachTheSameFile) {
  TempFolder dir;
  ASSERT_TRUE(CreateDirectoryA(Backslashed(dir / "sub").c_str(), nullptr));
  dir.Write("sub/data.bin", "hello");
  HANDLE file = Open(Backslashed(dir / "sub/data.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(file, 2), "hello");
  EXPECT_TRUE(CloseHandle(file));
  // Closing the same handle value a second time must fail and set ERROR_INVALID_HANDLE.
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Files, CreationDispositions) {
  struct Case {
    const char* name;
    bool exists;
    DWORD disposition;
    bool opens;
    DWORD error;        // last error after the call
    const char* after;  // content afterwards ("-" = no file)
  };
  // CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed but still set ERROR_ALREADY_EXISTS.
  // Every other successful case must leave ERROR_SUCCESS. Only CREATE_ALWAYS and TRUNCATE_EXISTING
  // empty an existing "old" file.
  const Case cases[] = {
      {"create new, missing", false, CREATE_NEW, true, ERROR_SUCCESS, ""},
      {"create new, present", true, CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
      {"create always, missing", false, CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
      {"create always, present", true, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {"open existing, missing", false, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, "-"},
      {"open existing, present", true, OPEN_EXISTING, true, ERROR_SUCCESS, "old"},
      {"open always, missing", false, OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
      {"open always, present", true, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
      {"truncate existing, missing", false, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, "-"},
      {"truncate existing, present", true, TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    if (c.exists) dir.Write("f", "old");
    // Share mode 0 is fine here because each case opens only one handle.
    HANDLE file = Open(dir / "f", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
    // Checked after successes as well, so an error left over from an earlier call also fails the
    // case.
    EXPECT_EQ(GetLastError(), c.error);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    const DWORD attributes = GetFileAttributesA((dir / "f").c_str());
    // "-" marks that no file may exist afterwards.
    if (std::string(c.after) == "-") {
      EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES);
    } else {
      EXPECT_EQ(attributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
      EXPECT_EQ(dir.Read("f"), c.after);
    }
  }
}

TEST(Files, MissingFolderIsPathNotFound) {
  TempFolder dir;
  EXPECT_EQ(Open(dir / "nope/f", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A folder cannot be opened as a file.
  EXPECT_EQ(Open(dir.Path(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Files, ShareModesBetweenHandlesOfTheProcess) {
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  };
  // Short names keep the table readable.
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  // The second handle opens only when each handle's share mode covers the other's access. In the
  // second row the first shares reading only, so a second handle asking for writing is refused. A
  // handle with no access conflicts with nothing.
  const Case cases[] = {
      {R, SR, R, SR, true},            // readers sharing reading
      {R, SR, R | W, SR | SW, false},  // the first denies writing
      {R, SR | SW, R | W, SR | SW, true},
      {R | W, SR | SW, R, SR, false},  // the second would deny the first's writing
      {R | W, SR | SW, R, SR | SW, true},
      {R, 0, R, SR, false},  // the first denies reading
      {R, SR, R, 0, false},  // the second would deny the first's reading
      {W, SR, R, SR | SW, true},
      {0, 0, R | W, 0, true},  // a handle without access conflicts with nothing
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Case& c = cases[i];
    TempFolder dir;
    dir.Write("f", "x");
    HANDLE first = Open(dir / "f", c.firstAccess, c.firstShare, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open(dir / "f", c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    } else {
      CloseHandle(second);
    }
    CloseHandle(first);
    // Once the first handle is closed, nothing stands in the way.
    HANDLE again = Open(dir / "f", c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
  }
}

// Opens the file for writing in a child process; answers whether it opened.
bool WriterOpensInAnotherProcess(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    HANDLE file = Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    _exit(file == INVALID_HANDLE_VALUE ? (GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 2) : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Files, DenyingWritesHoldsAgainstOtherProcesses) {
  TempFolder dir;
  dir.Write("f", "x");
  // This handle shares both reading and writing, so on its own it does not block the other
  // process's writer.
  HANDLE sharing = Open(dir / "f", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  EXPECT_TRUE(WriterOpensInAnotherProcess(dir / "f"));
  // Opened without write sharing: while it stays open, a writer in the child process must be
  // refused.
  HANDLE denying = Open(dir / "f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(denying, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriterOpensInAnotherProcess(dir / "f"));
  CloseHandle(denying);
  EXPECT_TRUE(WriterOpensInAnotherProcess(dir / "f"));
  CloseHandle(sharing);
}

TEST(Files, TruncationWaitsForTheShareCheck) {
  TempFolder dir;
  dir.Write("f", "keep me");
  HANDLE reader = Open(dir / "f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS would empty the file, so the share check must fail before any truncation; the
  // content read afterwards proves that it did.
  EXPECT_EQ(Open(dir / "f", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(dir.Read("f"), "keep me");
  // And an open file is not deleted behind the handle's back.
  EXPECT_FALSE(DeleteFileA((dir / "f").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(reader);
  EXPECT_TRUE(DeleteFileA((dir / "f").c_str()));
  EXPECT_FALSE(DeleteFileA((dir / "f").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Files, ReadAndSeekEdges) {
  TempFolder dir;
  dir.Write("f", "0123456789");
  HANDLE file = Open(dir / "f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Starts at 7 so the test sees GetFileSize overwrite the high half with 0.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(file, &high), 10u);
  EXPECT_EQ(high, 0u);

  char buffer[16] = {};
  // Starts at 99 so each read's count is known to be written even when it is 0.
  DWORD read = 99;
  EXPECT_EQ(SetFilePointer(file, 8, nullptr, FILE_BEGIN), 8u);
  // Past the end: success with fewer bytes, then success with none.
  EXPECT_TRUE(ReadFile(file, buffer, 5, &read, nullptr));
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_TRUE(ReadFile(file, buffer, 5, &read, nullptr));
  EXPECT_EQ(read, 0u);
  // A read of zero bytes also succeeds.
  EXPECT_TRUE(ReadFile(file, buffer, 0, &read, nullptr));
  EXPECT_EQ(read, 0u);

  // The pointer is at 10 after the reads above, so moving back 3 gives 7.
  EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_CURRENT), 7u);
  // From the end of the 10-byte file, -1 gives 9; 2 more from there gives 11.
  EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_END), 9u);
  EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_CURRENT), 11u);  // beyond the end is allowed
  EXPECT_TRUE(ReadFile(file, buffer, 4, &read, nullptr));
  EXPECT_EQ(read, 0u);
  // Before the start: refused, the position stays.
  EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 11u);
  // 7 is none of FILE_BEGIN, FILE_CURRENT or FILE_END.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A read-only handle does not write.
  DWORD written = 5;
  EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(file);
  // After CloseHandle, the same value no longer names a file.
  EXPECT_EQ(GetFileSize(file, nullptr), INVALID_FILE_SIZE);
}

TEST(Files, WriteThenReadBackWithSixtyFourBitPositions) {
  TempFolder dir;
  HANDLE file = Open(dir / "f", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "abcdef", 6, &written, nullptr));
  EXPECT_EQ(written, 6u);
  // Passing a high half makes SetFilePointer take and return a 64-bit position.
  LONG high = 0;
  EXPECT_EQ(SetFilePointer(file, 2, &high, FILE_BEGIN), 2u);
  EXPECT_EQ(ReadAll(file, 3), "cdef");
  // With the high half 1 and the low half 1, the position is 4 GiB + 1. SetFilePointer returns the
  // low half and leaves 1 in high. ERROR_SUCCESS shows the call worked.
  high = 1;  // 4 GiB + 1: a sparse position beyond 32 bits
  EXPECT_EQ(SetFilePointer(file, 1, &high, FILE_BEGIN), 1u);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // Moving back to 3 and setting the end there cuts "abcdef" down to "abc".
  SetFilePointer(file, 3, nullptr, FILE_BEGIN);
  EXPECT_TRUE(SetEndOfFile(file));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(file, &sizeHigh), 3u);
  CloseHandle(file);
  EXPECT_EQ(dir.Read("f"), "abc");
}

// Each handle has its own file pointer: reads and writes through one do not
// move the other's, and a write past the end leaves a gap of zero bytes.
TEST(Files, EveryHandleKeepsItsOwnFilePointer) {
  TempFolder dir;
  dir.Write("f", "0123456789");
  HANDLE writer = Open(dir / "f", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  HANDLE reader = Open(dir / "f", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // Resizes the result to the bytes actually read, so a short read at the end shows in the
  // returned length.
  const auto readSome = [](HANDLE file, DWORD count) {
    std::string out(count, '?');
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, out.data(), count, &read, nullptr));
    out.resize(read);
    return out;
  };
  EXPECT_EQ(readSome(reader, 4), "0123");
  EXPECT_EQ(SetFilePointer(reader, 0, nullptr, FILE_CURRENT), 4u);
  EXPECT_EQ(SetFilePointer(writer, 0, nullptr, FILE_CURRENT), 0u);
  DWORD written = 0;
  // The writer overwrites "01" with "ab" at its own pointer, 0. The reader's pointer stays at 4,
  // so it goes on with "456".
  EXPECT_TRUE(WriteFile(writer, "ab", 2, &written, nullptr));
  EXPECT_EQ(SetFilePointer(writer, 0, nullptr, FILE_CURRENT), 2u);
  EXPECT_EQ(SetFilePointer(reader, 0, nullptr, FILE_CURRENT), 4u);
  EXPECT_EQ(readSome(reader, 3), "456");
  // Past the end: the file grows to the write, the gap reads as zeros.
  EXPECT_EQ(SetFilePointer(writer, 12, nullptr, FILE_BEGIN), 12u);
  EXPECT_TRUE(WriteFile(writer, "z", 1, &written, nullptr));
  EXPECT_EQ(GetFileSize(reader, nullptr), 13u);
  EXPECT_EQ(readSome(reader, 16), std::string("789\0\0z", 6));
  // A move whose sum does not fit 64 bits is refused and changes nothing.
  LONG high = 0x7FFFFFFF;
  EXPECT_EQ(SetFilePointer(writer, -1, &high, FILE_BEGIN), 0xFFFFFFFFu);  // the last position there is
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // A read there reads nothing; the sum beyond 64 bits wraps negative.
  char byte = 0;
  DWORD read = 7;
  EXPECT_TRUE(ReadFile(writer, &byte, 1, &read, nullptr));
  EXPECT_EQ(read, 0u);
  high = 0;
  // One more byte past the largest position wraps negative, so the move is refused as a negative
  // seek.
  EXPECT_EQ(SetFilePointer(writer, 1, &high, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  high = 0;
  // Asking again shows the refused move left the pointer at 0x7FFFFFFF'FFFFFFFF.
  EXPECT_EQ(SetFilePointer(writer, 0, &high, FILE_CURRENT), 0xFFFFFFFFu);
  EXPECT_EQ(high, 0x7FFFFFFF);
  // Without its high half, SetFilePointer refuses a position it cannot answer.
  EXPECT_EQ(SetFilePointer(writer, 5, nullptr, FILE_BEGIN), 5u);
  high = 1;
  LARGE_INTEGER beyond{};
  beyond.QuadPart = 0x100000000LL;
  // SetFilePointerEx moves the pointer to exactly 4 GiB.
  EXPECT_TRUE(SetFilePointerEx(writer, beyond, nullptr, FILE_BEGIN));
  // The position at 4 GiB does not fit in 32 bits, so the call without a high half must fail with
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(SetFilePointer(writer, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // 4 GiB - 1 is 0xFFFFFFFF, which fits in 32 bits, so this call succeeds; ERROR_SUCCESS tells it
  // apart from the failure value.
  EXPECT_EQ(SetFilePointer(writer, -1, nullptr, FILE_CURRENT), 0xFFFFFFFFu) << "back within 32 bits";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(writer);
  CloseHandle(reader);
  // The final content is "ab" over "01", the rest of the digits, two zero bytes and "z", 13 bytes
  // in all.
  EXPECT_EQ(dir.Read("f"), std::string("ab23456789\0\0z", 13));
}

// SetEndOfFile cuts or grows the file at the handle's pointer, also one moved
// past the end.
TEST(Files, EndOfFileAtThePointer) {
  TempFolder dir;
  dir.Write("f", "0123456789");
  HANDLE file = Open(dir / "f", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Setting the end at 16 grows the 10-byte file; then setting it at 4 cuts the file to "0123".
  EXPECT_EQ(SetFilePointer(file, 16, nullptr, FILE_BEGIN), 16u);
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(GetFileSize(file, nullptr), 16u);
  EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 4u) << "the pointer stays";
  CloseHandle(file);
  EXPECT_EQ(dir.Read("f"), "0123");
}

// Two threads reading one handle take pieces that follow each other: a read
// and the move of the pointer after it are one step.
TEST(Files, ReadsOfOneHandleFromTwoThreadsTakeWholePieces) {
  TempFolder dir;
  constexpr int kBlocks = 600;
  // Each block is seven bytes, so a whole piece read at a block boundary is exactly one block and
  // ends in '\n'.
  std::string text;  // block k is "%06d\n": every 7-byte piece names its place
  for (int k = 0; k < kBlocks; ++k) {
    char block[16];
    // The modulus keeps the number within six digits.
    std::snprintf(block, sizeof block, "%06d\n", k % 1000000);
    text += block;
  }
  dir.Write("f", text);
  HANDLE file = Open(dir / "f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Each thread fills its own vector, so the readers need no lock beyond what the handle itself
  // provides.
  std::vector<std::string> pieces[2];
  std::thread readers[2];
  for (int t = 0; t < 2; ++t) {
    readers[t] = std::thread([&, t] {
      for (;;) {
        char buffer[7];
        DWORD read = 0;
        // A thread stops on a failed read or on an empty read at the end of the file.
        if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr) || read == 0) return;
        pieces[t].emplace_back(buffer, read);
      }
    });
  }
  for (std::thread& r : readers) r.join();
  CloseHandle(file);
  std::vector<int> times(kBlocks, 0);
  for (const auto& list : pieces) {
    for (const std::string& piece : list) {
      // If a read and the move of the pointer after it were not one step, two threads could read
      // from the same offset, or a piece could start inside a block and fail the '\n' check.
      ASSERT_EQ(piece.size(), 7u);
      ASSERT_EQ(piece.back(), '\n') << "a piece that is not a whole block: " << piece;
      const int k = std::stoi(piece.substr(0, 6));
      ASSERT_TRUE(k >= 0 && k < kBlocks);
      ++times[k];
    }
  }
  // Each block must be read exactly once: none lost and none read by both threads.
  for (int k = 0; k < kBlocks; ++k) EXPECT_EQ(times[k], 1) << "block " << k;
}

// A pipe has no file pointer: it is read and written as a stream.
TEST(Files, APipeIsReadAndWrittenAsAStream) {
  TempFolder dir;
  const std::string path = dir / "pipe";
  // A named FIFO in the temp folder stands for the pipe.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Read and write in one handle: opening a FIFO that way does not wait for a peer.
  HANDLE pipe = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(pipe, "through", 7, &written, nullptr));
  EXPECT_EQ(written, 7u);
  char buffer[16] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(pipe, buffer, 7, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "through");
  // A pipe has no position, so seeking fails and so does setting an end of file.
  EXPECT_EQ(SetFilePointer(pipe, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_FALSE(SetEndOfFile(pipe));
  CloseHandle(pipe);
}

// Collects names in the order the find returns them and returns an empty list when FindFirstFileA
// finds nothing.
std::vector<std::string> FindAll(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(data.cFileName);
  } while (FindNextFileA(find, &data));
  // The loop must end because the names ran out, not because of another error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(find));
  return names;
}

TEST(Files, FindWithWildcards) {
  TempFolder dir;
  for (const char* name : {"a1.tbl", "a22.tbl", "B3.TBL", "c.bin", "noext"}) dir.Write(name, "1234");
  CreateDirectoryA((dir / "sub").c_str(), nullptr);
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  // Expected names are in byte order, with "." and "..", then upper case before lower case, and
  // are compared with ==. The find must therefore return them in that order, and "*.*" also
  // matches names without a dot and the folder "sub".
  const Case cases[] = {
      {"*.tbl", {"B3.TBL", "a1.tbl", "a22.tbl"}},  // letter case is ignored
      {"a?.tbl", {"a1.tbl"}},
      {"a*", {"a1.tbl", "a22.tbl"}},
      {"*.*", {".", "..", "B3.TBL", "a1.tbl", "a22.tbl", "c.bin", "noext", "sub"}},
      {"NOEXT", {"noext"}},  // an exact name in the case stored on disk
      {"*.xyz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FindAll(Backslashed(dir / c.pattern)), c.names);
  }
  WIN32_FIND_DATAA data;
  // No match in an existing folder gives ERROR_FILE_NOT_FOUND; a missing folder gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(FindFirstFileA((dir / "*.xyz").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileA((dir / "missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // Only "sub" starts with s, and its attributes mark it as a directory.
  HANDLE find = FindFirstFileA((dir / "s*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, "sub");
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(find);
  find = FindFirstFileA((dir / "c.bin").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 4u);
  EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(find);
}

TEST(Files, FullPathNamesAreAbsoluteWithBackslashes) {
  char buffer[MAX_PATH];
  LPSTR filePart = nullptr;
  // ".." drops "x" and "." drops itself, leaving \tmp\y\z.bin. That is 12 characters, and the
  // count returned excludes the terminator. filePart points at the last component within buffer.
  const DWORD n = GetFullPathNameA("\\tmp\\x\\..\\y\\.\\z.bin", MAX_PATH, buffer, &filePart);
  EXPECT_STREQ(buffer, "\\tmp\\y\\z.bin");
  EXPECT_EQ(n, 12u);
  ASSERT_NE(filePart, nullptr);
  EXPECT_STREQ(filePart, "z.bin");
  // Too small a buffer: the size needed, terminator included.
  EXPECT_EQ(GetFullPathNameA("/tmp/y/z.bin", 5, buffer, nullptr), 13u);

  char cwd[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, cwd), 0u);
  // A relative path is joined to the current directory with a backslash.
  GetFullPathNameA("rel\\f.txt", MAX_PATH, buffer, nullptr);
  EXPECT_EQ(std::string(buffer), std::string(cwd) + "\\rel\\f.txt");
}

TEST(Files, DirectoriesAndAttributes) {
  TempFolder dir;
  const std::string sub = dir / "sub";
  EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Only the last component is created, so a missing parent fails with ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(CreateDirectoryA((dir / "a/b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA(sub.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  // DeleteFileA refuses a directory; only RemoveDirectoryA removes it.
  EXPECT_FALSE(DeleteFileA(sub.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(RemoveDirectoryA(sub.c_str()));
  EXPECT_EQ(GetFileAttributesA(sub.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Files, SafeFileNameComponentsStayOneComponent) {
  // Covers traversal, separators, the empty string and a control character. The results are never
  // empty, hold no separator and do not start with a dot, so each one stays a single path
  // component.
  for (const char* text : {"../x", "a\\b", "..", ".", "", "a/b/../../c", "x\ny", "Maravend Online"}) {
    const std::string safe = win32::SafeFileNameComponent(text);
    SCOPED_TRACE(text);
    EXPECT_FALSE(safe.empty());
    EXPECT_EQ(safe.find('/'), std::string::npos);
    EXPECT_EQ(safe.find('\\'), std::string::npos);
    EXPECT_NE(safe[0], '.');
  }
  // An ordinary name with a space comes back unchanged.
  EXPECT_EQ(win32::SafeFileNameComponent("Maravend Online"), "Maravend Online");
}

// Each character maps to one: separators, reserved and control characters
// and the leading dots become '_', later dots stay, and the name is cut at
// 200 characters.
TEST(Files, SafeFileNameComponentsKeepOneCharacterForEachCharacter) {
  // Leading dots are counted in the input, so in "/.x" only the slash becomes '_' and the dot
  // after it stays. The other listed characters, such as tab, 0x7F and NUL, each become one '_'.
  // Bytes of a UTF-8 letter are kept as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"", "_"},
      {".", "_"},
      {"...", "___"},
      {"../x", "___x"},
      {".a.b", "_a.b"},
      {"_.x", "_.x"},
      {"/.x", "_.x"},
      {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
      {std::string("a\tb\x7F") + '\0' + "c", "a_b__c"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [text, safe] : cases) EXPECT_EQ(win32::SafeFileNameComponent(text), safe) << text;
  // The cut at 200 characters applies after the mapping: 250 dots all become '_' and are then cut
  // to 200.
  EXPECT_EQ(win32::SafeFileNameComponent(std::string(300, 'a')), std::string(200, 'a'));
  EXPECT_EQ(win32::SafeFileNameComponent(std::string(250, '.')), std::string(200, '_'));
  // The slash at index 199 becomes '_' and the "c" at index 200 is cut off.
  EXPECT_EQ(win32::SafeFileNameComponent(std::string(199, 'b') + "/c"), std::string(199, 'b') + "_");
}

}  // namespace
