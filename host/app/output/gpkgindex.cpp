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

struct Box {
  float minX;
  float maxX;
  float minY;
  float maxY;
};

struct Cell {
  std::int64_t id;
  Box box;
};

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

Box boundsOf(const std::vector<Cell>& cells) {
  Box box = cells.front().box;
  for (const Cell& cell : cells) {
    box.minX = std::min(box.minX, cell.box.minX);
    box.maxX = std::max(box.maxX, cell.box.maxX);
    box.minY = std::min(box.minY, cell.box.minY);
    box.maxY = std::max(box.maxY, cell.box.maxY);
  }
  return box;
}

std::size_t divideUp(std::size_t count, std::size_t by) { return (count + by - 1) / by; }

// Sorts cells[first, last) by the centre along one axis; ties by id, so
// the index is the same for the same entries.
void sortByCentre(std::vector<Cell>& cells, std::size_t first, std::size_t last, bool alongX) {
  const auto centre = [alongX](const Cell& cell) {
    return alongX ? static_cast<double>(cell.box.minX) + cell.box.maxX
                  : static_cast<double>(cell.box.minY) + cell.box.maxY;
  };
  std::sort(cells.begin() + static_cast<std::ptrdiff_t>(first), cells.begin() + static_cast<std::ptrdiff_t>(last),
            [&centre](const Cell& a, const Cell& b) {
              const double ca = centre(a);
              const double cb = centre(b);
              return ca != cb ? ca < cb : a.id < b.id;
            });
}

// The cells grouped into nodes of at most `capacity`: vertical slices by x,
// each cut by y into nodes filled evenly.
std::vector<std::vector<Cell>> tile(std::vector<Cell> cells, std::size_t capacity) {
  const std::size_t nodes = divideUp(cells.size(), capacity);
  const auto slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(nodes))));
  const std::size_t perSlice = slices * capacity;
  sortByCentre(cells, 0, cells.size(), true);
  std::vector<std::vector<Cell>> groups;
  for (std::size_t first = 0; first < cells.size(); first += perSlice) {
    const std::size_t last = std::min(cells.size(), first + perSlice);
    sortByCentre(cells, first, last, false);
    const std::size_t count = last - first;
    const std::size_t parts = divideUp(count, capacity);
    std::size_t start = first;
    for (std::size_t part = 0; part < parts; ++part) {
      const std::size_t size = count / parts + (part < count % parts ? 1 : 0);
      groups.emplace_back(cells.begin() + static_cast<std::ptrdiff_t>(start),
                          cells.begin() + static_cast<std::ptrdiff_t>(start + size));
      start += size;
    }
  }
  return groups;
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
std::vector<unsigned char> nodeData(const std::vector<Cell>& cells, std::size_t nodeBytes, int depth) {
  std::vector<unsigned char> data(nodeBytes, 0);
  putBigEndian(data.data(), static_cast<std::uint64_t>(depth), 2);
  putBigEndian(data.data() + 2, cells.size(), 2);
  unsigned char* cell = data.data() + kHeaderBytes;
  for (const Cell& c : cells) {
    putBigEndian(cell, static_cast<std::uint64_t>(c.id), 8);
    putFloat(cell + 8, c.box.minX);
    putFloat(cell + 12, c.box.maxX);
    putFloat(cell + 16, c.box.minY);
    putFloat(cell + 20, c.box.maxY);
    cell += kCellBytes;
  }
  return data;
}

// The tree, level by level from the leaves: every node but the root with
// its number and cells, and the root's cells and depth.
struct PackedTree {
  struct Node {
    std::int64_t number;
    int depth;
    std::vector<Cell> cells;
  };
  std::vector<Node> nodes;  // the root is not among them
  std::vector<Cell> rootCells;
  int rootDepth = 0;
};

PackedTree pack(std::vector<Cell> cells, std::size_t capacity) {
  PackedTree tree;
  std::int64_t nextNumber = 2;  // the root is node 1
  for (int depth = 0;; ++depth) {
    if (cells.size() <= capacity) {
      tree.rootCells = std::move(cells);
      tree.rootDepth = depth;
      return tree;
    }
    std::vector<Cell> parents;
    for (std::vector<Cell>& group : tile(std::move(cells), capacity)) {
      parents.push_back(Cell{nextNumber, boundsOf(group)});
      tree.nodes.push_back(PackedTree::Node{nextNumber++, depth, std::move(group)});
    }
    cells = std::move(parents);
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

  std::vector<Cell> cells;
  cells.reserve(entries.size());
  for (const IndexEntry& entry : entries)
    cells.push_back(Cell{entry.id, Box{lowerBound(entry.minX), upperBound(entry.maxX), lowerBound(entry.minY),
                                       upperBound(entry.maxY)}});
  std::vector<IndexEntry>().swap(entries);
  const PackedTree tree = pack(std::move(cells), capacity);

  database.execute("DELETE FROM " + nodes);
  Database::Statement addNode(database, "INSERT INTO " + nodes + "(nodeno, data) VALUES (?, ?)");
  Database::Statement addRowid(database, "INSERT INTO " + quotedName(rtree + "_rowid") + "(rowid, nodeno) VALUES (?, ?)");
  Database::Statement addParent(database,
                                "INSERT INTO " + quotedName(rtree + "_parent") + "(nodeno, parentnode) VALUES (?, ?)");
  // Each entry's leaf and each node's parent, from the cells that hold them;
  // written in key order, which SQLite appends fastest.
  std::vector<std::pair<std::int64_t, std::int64_t>> leaves;
  std::vector<std::pair<std::int64_t, std::int64_t>> parents;
  const auto place = [&](std::int64_t number, int depth, const std::vector<Cell>& cells) {
    addNode.run(number, nodeData(cells, nodeBytes, number == 1 ? depth : 0));
    for (const Cell& cell : cells) (depth == 0 ? leaves : parents).emplace_back(cell.id, number);
  };
  place(1, tree.rootDepth, tree.rootCells);
  for (const PackedTree::Node& node : tree.nodes) place(node.number, node.depth, node.cells);
  std::sort(leaves.begin(), leaves.end());
  for (const auto& [entry, leaf] : leaves) addRowid.run(entry, leaf);
  std::sort(parents.begin(), parents.end());
  for (const auto& [child, parent] : parents) addParent.run(child, parent);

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
