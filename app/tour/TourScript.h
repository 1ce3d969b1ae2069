// The tour in text form: a reader that fills one controller's action list
// from a script file, and readers for the tables the tours take their
// numbers from (NPC waypoints, NPC behaviour types, NPC look and placement
// records, NPC ship and placement records). Files are read relative to the
// program's folder, line by line; every reader answers failure for a file it
// cannot open or read, never throws, and bounds every count by the text
// present.
#pragma once

#include <string>
#include <vector>

#include "app/TourWorld.h"

class CNPC_Controller;

// Removes the comment (from the first ';' or '#'), collapses each run of
// blanks and tabs to one blank, drops blanks around commas and at both ends.
std::string CleanTourLine(const std::string& line);

// One action per statement line, appended to the controller; keywords are
// compared without regard to case, and a line whose keyword is unknown is
// skipped. Answers the number of statements taken, or -1 when the file
// cannot be read.
int LoadTourScript(LPCSTR fileName, CNPC_Controller& controller);
int ParseTourScript(const std::string& text, CNPC_Controller& controller);

// Waypoint rows: speed, radius, x, y, z; at most kWaypointCapacity rows are
// kept (later rows are ignored).
constexpr int kWaypointCapacity = 40;
BOOL LoadWaypointTable(LPCSTR fileName);
BOOL ParseWaypointTable(const std::string& text);
// Row i; 0 (outputs untouched) outside the rows read.
BOOL GetWaypoint(int i, float* speed, float* radius, D3DXVECTOR4* position);
int GetWaypointCount();

// NPC behaviour types: one int per line, at most kTypeCapacity values.
constexpr int kTypeCapacity = 227;
BOOL LoadTypeTable(LPCSTR fileName);
BOOL ParseTypeTable(const std::string& text);
// Value i; 0 outside 0..226 and for values not read.
int GetNpcType(int i);

// The first line holds the count N, then N look lines (16 bytes, six part
// ids, six colour words) and N placement lines (x, y, z, direction, action).
// Tokens are separated by commas, blanks and braces. 0 when the lines
// present cannot hold N records of each.
BOOL LoadLookPlacementList(LPCSTR fileName, std::vector<SNpcPlacement>& placements,
                           std::vector<SCharaLookRecord>& looks);
BOOL ParseLookPlacementList(const std::string& text, std::vector<SNpcPlacement>& placements,
                            std::vector<SCharaLookRecord>& looks);
// The same with N ship lines of twelve numbers: four bytes, two bytes, then
// six ints (the eight words of SShipLookRecord).
BOOL LoadShipPlacementList(LPCSTR fileName, std::vector<SNpcPlacement>& placements,
                           std::vector<SShipLookRecord>& ships);
BOOL ParseShipPlacementList(const std::string& text, std::vector<SNpcPlacement>& placements,
                            std::vector<SShipLookRecord>& ships);
