#include "output/gpkgindex.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorel::app {
namespace {

// A node's header: its depth (read from the root only) and its cell count.
constexpr std::size_t kHeaderBytes = 4;
// A cell: the entry's id, or the child's node number, and four floats.
constexpr std::size_t kCellBytes = 8 + 4 * 4;

// The float SQLite's rtree stores for a lower bound: never above `value`
// (SQLite's own rounding, then one step down should it not suffice).
float lowerBound(double value) {
  float stored = static_cast<float>(value);
  if (stored > value) stored = static_cast<float>(value * (value < 0 ? 1.0 + 1.0 / 8388608.0 : 1.0 - 1.0 / 8388608.0));
  while (stored > value) stored = std::nextafter(stored, -HUGE_VALF);
  return stored;
}

// The same for an upper bound: never below `value`.
float upperBound(double value) {
  float stored = static_cast<float>(value);
  if (stored < value) stored = static_cast<float>(value * (value < 0 ? 1.0 - 1.0 / 8388608.0 : 1.0 + 1.0 / 8388608.0));
  while (stored < value) stored = std::nextafter(stored, HUGE_VALF);
  return stored;
}

// A node's cells, at a level of the tree: an entry, or a child node and the
// box around it.
using Cell = IndexEntry;
using Cells = std::vector<Cell>;

// cells[first, first + count): one node's.
struct Range {
  std::size_t first;
  std::size_t count;
};

Cell around(std::int64_t id, const Cells& cells, const Range& range) {
  Cell box = cells[range.first];
  box.id = id;
  for (std::size_t i = range.first; i < range.first + range.count; ++i) {
    box.minX = std::min(box.minX, cells[i].minX);
    box.maxX = std::max(box.maxX, cells[i].maxX);
    box.minY = std::min(box.minY, cells[i].minY);
    box.maxY = std::max(box.maxY, cells[i].maxY);
  }
  return box;
}

std::size_t divideUp(std::size_t count, std::size_t by) { return (count + by - 1) / by; }

// Sorts cells[first, last) by the centre along one axis; ties by id, so
// the index is the same for the same entries.
void sortByCentre(Cells& cells, std::size_t first, std::size_t last, bool alongX) {
  const auto centre = [alongX](const Cell& cell) {
    return alongX ? static_cast<double>(cell.minX) + cell.maxX : static_cast<double>(cell.minY) + cell.maxY;
  };
  std::sort(cells.begin() + static_cast<std::ptrdiff_t>(first), cells.begin() + static_cast<std::ptrdiff_t>(last),
            [&centre](const Cell& a, const Cell& b) {
              const double ca = centre(a);
              const double cb = centre(b);
              return ca != cb ? ca < cb : a.id < b.id;
            });
}

// Puts the cells in node order, in place, and gives each node's range: nodes
// of at most `capacity` cells, in vertical slices by x, each slice cut by y
// into nodes filled evenly.
std::vector<Range> tile(Cells& cells, std::size_t capacity) {
  const std::size_t nodes = divideUp(cells.size(), capacity);
  const auto slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(nodes))));
  const std::size_t perSlice = slices * capacity;
  sortByCentre(cells, 0, cells.size(), true);
  std::vector<Range> ranges;
  for (std::size_t first = 0; first < cells.size(); first += perSlice) {
    const std::size_t last = std::min(cells.size(), first + perSlice);
    sortByCentre(cells, first, last, false);
    const std::size_t count = last - first;
    const std::size_t parts = divideUp(count, capacity);
    std::size_t start = first;
    for (std::size_t part = 0; part < parts; ++part) {
      const std::size_t size = count / parts + (part < count % parts ? 1 : 0);
      ranges.push_back(Range{start, size});
      start += size;
    }
  }
  return ranges;
}

void putBigEndian(unsigned char* out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

void putFloat(unsigned char* out, float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  putBigEndian(out, bits, 4);
}

// `depth`: the tree's, in the root; other nodes leave it 0, as SQLite does.
void fillNode(std::vector<unsigned char>& data, const Cells& cells, const Range& range, int depth) {
  std::fill(data.begin(), data.end(), 0);
  putBigEndian(data.data(), static_cast<std::uint64_t>(depth), 2);
  putBigEndian(data.data() + 2, range.count, 2);
  unsigned char* cell = data.data() + kHeaderBytes;
  for (std::size_t i = range.first; i < range.first + range.count; ++i) {
    putBigEndian(cell, static_cast<std::uint64_t>(cells[i].id), 8);
    putFloat(cell + 8, cells[i].minX);
    putFloat(cell + 12, cells[i].maxX);
    putFloat(cell + 16, cells[i].minY);
    putFloat(cell + 20, cells[i].maxY);
    cell += kCellBytes;
  }
}

std::string quotedName(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string quotedText(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// GDAL's triggers for a GeoPackage R-tree, as GDAL 3.6 writes them, which
// keep the index right when another program edits the table.
std::vector<std::string> triggers(const std::string& table, const std::string& id, const std::string& column) {
  const std::string rtree = "rtree_" + table + "_" + column;
  const std::string t = quotedName(table);
  const std::string r = quotedName(rtree);
  const std::string i = quotedName(id);
  const std::string c = quotedName(column);
  const std::string values = "VALUES (NEW." + i + ",ST_MinX(NEW." + c + "), ST_MaxX(NEW." + c + "),ST_MinY(NEW." +
                             c + "), ST_MaxY(NEW." + c + "))";
  const auto name = [&rtree](const char* suffix) { return quotedName(rtree + suffix); };
  return {
      "CREATE TRIGGER " + name("_insert") + " AFTER INSERT ON " + t + " WHEN (new." + c + " NOT NULL AND NOT ST_IsEmpty(NEW." +
          c + ")) BEGIN INSERT OR REPLACE INTO " + r + " " + values + "; END",
      "CREATE TRIGGER " + name("_update1") + " AFTER UPDATE OF " + c + " ON " + t + " WHEN OLD." + i + " = NEW." + i +
          " AND (NEW." + c + " NOTNULL AND NOT ST_IsEmpty(NEW." + c + ")) BEGIN INSERT OR REPLACE INTO " + r + " " +
          values + "; END",
      "CREATE TRIGGER " + name("_update2") + " AFTER UPDATE OF " + c + " ON " + t + " WHEN OLD." + i + " = NEW." + i +
          " AND (NEW." + c + " ISNULL OR ST_IsEmpty(NEW." + c + ")) BEGIN DELETE FROM " + r + " WHERE id = OLD." + i +
          "; END",
      "CREATE TRIGGER " + name("_update3") + " AFTER UPDATE ON " + t + " WHEN OLD." + i + " != NEW." + i + " AND (NEW." +
          c + " NOTNULL AND NOT ST_IsEmpty(NEW." + c + ")) BEGIN DELETE FROM " + r + " WHERE id = OLD." + i +
          "; INSERT OR REPLACE INTO " + r + " " + values + "; END",
      "CREATE TRIGGER " + name("_update4") + " AFTER UPDATE ON " + t + " WHEN OLD." + i + " != NEW." + i + " AND (NEW." +
          c + " ISNULL OR ST_IsEmpty(NEW." + c + ")) BEGIN DELETE FROM " + r + " WHERE id IN (OLD." + i + ", NEW." + i +
          "); END",
      "CREATE TRIGGER " + name("_delete") + " AFTER DELETE ON " + t + " WHEN old." + c + " NOT NULL BEGIN DELETE FROM " +
          r + " WHERE id = OLD." + i + "; END",
  };
}

// One connection to the file; every failure throws with SQLite's reason.
class Database {
 public:
  explicit Database(const std::string& path) : path_(path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) fail("cannot open");
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void execute(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail("cannot index");
  }

  // One prepared statement, stepped once per bind.
  class Statement {
   public:
    Statement(Database& database, const std::string& sql) : database_(database) {
      if (sqlite3_prepare_v2(database.db_, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK)
        database.fail("cannot index");
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void run(std::int64_t first, std::int64_t second) {
      sqlite3_bind_int64(statement_, 1, first);
      sqlite3_bind_int64(statement_, 2, second);
      step();
    }
    void run(std::int64_t first, const std::vector<unsigned char>& blob) {
      sqlite3_bind_int64(statement_, 1, first);
      sqlite3_bind_blob(statement_, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
      step();
    }
    std::int64_t single() {
      if (sqlite3_step(statement_) != SQLITE_ROW) database_.fail("cannot index");
      return sqlite3_column_int64(statement_, 0);
    }

   private:
    void step() {
      if (sqlite3_step(statement_) != SQLITE_DONE) database_.fail("cannot index");
      sqlite3_reset(statement_);
    }
    Database& database_;
    sqlite3_stmt* statement_ = nullptr;
  };

 private:
  [[noreturn]] void fail(const std::string& what) const {
    const char* reason = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    throw std::runtime_error(what + " '" + path_ + "': " + reason);
  }

  std::string path_;
  sqlite3* db_ = nullptr;
};

}  // namespace

IndexEntry IndexEntry::around(std::int64_t id, double minX, double maxX, double minY, double maxY) {
  return IndexEntry{id, lowerBound(minX), upperBound(maxX), lowerBound(minY), upperBound(maxY)};
}

void addSpatialIndex(const std::string& path, const std::string& table, const std::string& idColumn,
                     const std::string& column, std::vector<IndexEntry> entries) {
  const std::string rtree = "rtree_" + table + "_" + column;
  Database database(path);
  database.execute("BEGIN");
  database.execute("CREATE VIRTUAL TABLE " + quotedName(rtree) + " USING rtree(id, minx, maxx, miny, maxy)");
  // SQLite sizes the nodes from the page size when it makes the table, and
  // reads the size back from the root node's length.
  const std::string nodes = quotedName(rtree + "_node");
  const auto nodeBytes = static_cast<std::size_t>(
      Database::Statement(database, "SELECT length(data) FROM " + nodes + " WHERE nodeno = 1").single());
  const std::size_t capacity = (nodeBytes - kHeaderBytes) / kCellBytes;

  database.execute("DELETE FROM " + nodes);
  Database::Statement addNode(database, "INSERT INTO " + nodes + "(nodeno, data) VALUES (?, ?)");
  Database::Statement addRowid(database, "INSERT INTO " + quotedName(rtree + "_rowid") + "(rowid, nodeno) VALUES (?, ?)");
  Database::Statement addParent(database,
                                "INSERT INTO " + quotedName(rtree + "_parent") + "(nodeno, parentnode) VALUES (?, ?)");
  std::vector<unsigned char> data(nodeBytes);
  // Each cell's place: an entry's leaf in the rowid table, a node's parent
  // in the parent table.
  const auto link = [&](const Cells& cells, const Range& range, int depth, std::int64_t node) {
    for (std::size_t i = range.first; i < range.first + range.count; ++i)
      (depth == 0 ? addRowid : addParent).run(cells[i].id, node);
  };
  // Level by level from the leaves, each level's cells in place of the
  // one below, until one node, the root (node 1), holds them all.
  Cells level = std::move(entries);
  std::int64_t nextNode = 2;
  for (int depth = 0;; ++depth) {
    if (level.size() <= capacity) {
      const Range all{0, level.size()};
      fillNode(data, level, all, depth);
      addNode.run(1, data);
      link(level, all, depth, 1);
      break;
    }
    Cells above;
    for (const Range& range : tile(level, capacity)) {
      const std::int64_t node = nextNode++;
      fillNode(data, level, range, 0);
      addNode.run(node, data);
      link(level, range, depth, node);
      above.push_back(around(node, level, range));
    }
    level = std::move(above);
  }

  for (const std::string& trigger : triggers(table, idColumn, column)) database.execute(trigger);
  database.execute(
      "CREATE TABLE IF NOT EXISTS gpkg_extensions (table_name TEXT,column_name TEXT,extension_name TEXT NOT NULL,"
      "definition TEXT NOT NULL,scope TEXT NOT NULL,CONSTRAINT ge_tce UNIQUE (table_name, column_name, extension_name))");
  database.execute("INSERT INTO gpkg_extensions (table_name, column_name, extension_name, definition, scope) VALUES (" +
                   quotedText(table) + ", " + quotedText(column) +
                   ", 'gpkg_rtree_index', 'http://www.geopackage.org/spec120/#extension_rtree', 'write-only')");
  database.execute("COMMIT");
}

}  // namespace vorel::app
