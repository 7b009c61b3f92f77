// Geometries: kind codes read from WKT, equality, shared state, bad input.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <ogr_geometry.h>

#include "mdx/property.h"
#include "msn/geometry.h"

namespace {

using vorel::mdx::Property;
using vorel::msn::Feature;
using vorel::msn::Geometry;
using vorel::msn::GeometryState;

// The code is unsigned because OGR's 25D kinds set the top bit: wkbPoint25D is 0x80000001, which
// does not fit a signed 32-bit int.
struct CodeCase {
  const char* wkt;
  unsigned int code;
};

class WktCodeTest : public ::testing::TestWithParam<CodeCase> {};

// Texts with Z must give the 25D code and not the ISO one, so LINESTRING Z is 0x80000002 and not
// 1002, while the M and ZM kinds use 2002 and 3002.
TEST_P(WktCodeTest, TypeIsOgrsCodeAndSurvivesARoundTrip) {
  const Geometry geometry = Geometry::fromWkt(GetParam().wkt);
  EXPECT_EQ(geometry.type(), GeometryType(GetParam().code));
  // Fatal on purpose: a geometry without coordinates writes an empty text, which fromWkt refuses,
  // so the round trip below would end in an exception.
  ASSERT_NE(geometry.ogr(), nullptr);

  // Reading back the written text checks that toWkt keeps the Z and M values, since equality
  // compares coordinates exactly.
  const Geometry reread = Geometry::fromWkt(geometry.toWkt());
  EXPECT_EQ(reread.type(), geometry.type()) << geometry.toWkt();
  EXPECT_TRUE(reread == geometry) << geometry.toWkt();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WktCodeTest,
    ::testing::Values(CodeCase{"POINT (1 2)", wkbPoint}, CodeCase{"POINT Z (1 2 3)", wkbPoint25D},
                      CodeCase{"LINESTRING (0 0, 1 1)", wkbLineString},
                      CodeCase{"LINESTRING Z (0 0 5, 1 1 6)", wkbLineString25D},
                      CodeCase{"LINESTRING ZM (0 0 5 1, 1 1 6 2)", wkbLineStringZM},
                      CodeCase{"LINESTRING M (0 0 1, 1 1 2)", wkbLineStringM},
                      CodeCase{"MULTILINESTRING Z ((0 0 1, 1 1 1), (2 2 1, 3 3 1))", wkbMultiLineString25D},
                      CodeCase{"POLYGON ((0 0, 4 0, 4 4, 0 0))", wkbPolygon},
                      CodeCase{"POLYGON Z ((0 0 1, 4 0 1, 4 4 1, 0 0 1))", wkbPolygon25D},
                      CodeCase{"POLYGON ZM ((0 0 1 0, 4 0 1 0, 4 4 1 0, 0 0 1 0))", wkbPolygonZM},
                      CodeCase{"MULTIPOLYGON ZM (((0 0 1 0, 4 0 1 0, 4 4 1 0, 0 0 1 0)))", wkbMultiPolygonZM},
                      CodeCase{"  POINT (1 2)  \n", wkbPoint}));

class BadWktTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BadWktTest, IsRefusedWithAMessageNamingTheText) {
  try {
    Geometry::fromWkt(GetParam());
    FAIL() << "accepted \"" << GetParam() << "\"";
  } catch (const std::invalid_argument& error) {
    // The message has to quote the input exactly, so for the empty text it must contain two
    // adjacent quotation marks.
    EXPECT_NE(std::string(error.what()).find(std::string("\"") + GetParam() + "\""), std::string::npos)
        << error.what();
  }
}

// Besides empty, incomplete and unclosed texts, three cases hold a complete geometry followed by
// more text. Parsing one geometry is therefore not enough: whatever remains must be blank, as in
// the accepted text with spaces and a newline around it.
INSTANTIATE_TEST_SUITE_P(Texts, BadWktTest,
                         ::testing::Values("", "POINT", "CIRCLE (0 0, 1)", "LINESTRING (0 0, 1",
                                           "POINT (1 2) POINT (3 4)", "POINT (1 2) junk",
                                           "POLYGON ((0 0, 1 1)) )"));

// Kept apart from the list above because that test builds a std::string from its parameter, which
// is undefined for a null pointer.
TEST(BadWkt, NullIsRefused) { EXPECT_THROW(Geometry::fromWkt(nullptr), std::invalid_argument); }

TEST(GeometryState, ANullStateIsRefused) {
  EXPECT_THROW(Geometry(std::shared_ptr<GeometryState>()), std::invalid_argument);
}

// A GeometryState made directly carries a kind code and nothing else. ogr() then returns null,
// toWkt() returns an empty text, and the geometry equals one built from the same code alone.
TEST(GeometryState, AForeignStateAnswersItsCodeAndHasNoCoordinates) {
  const Geometry foreign(std::make_shared<GeometryState>(GeometryType(wkbPolygon25D)));
  EXPECT_EQ(foreign.type(), GeometryType(wkbPolygon25D));
  EXPECT_EQ(foreign.ogr(), nullptr);
  EXPECT_EQ(foreign.toWkt(), "");
  EXPECT_TRUE(foreign == Geometry(GeometryType(wkbPolygon25D)));
}

TEST(GeometryState, CopiesShareTheState) {
  Geometry original = Geometry::fromWkt("POINT (1 2)");
  Geometry copy(original);
  Geometry assigned;
  assigned = original;

  // The code is written through one handle and read through the other two, so a copy or an
  // assignment that cloned the state would fail here.
  copy.sharedState()->code = GeometryType(wkbPoint25D);

  EXPECT_EQ(original.type(), GeometryType(wkbPoint25D));
  EXPECT_EQ(assigned.type(), GeometryType(wkbPoint25D));
  EXPECT_EQ(original.sharedState().use_count(), 3);
}

TEST(GeometryState, FromOgrTakesACopy) {
  OGRPoint point(1.0, 2.0);
  const Geometry geometry = Geometry::fromOgr(point);
  // Moving the source point after the conversion shows that the geometry does not refer to the
  // caller's object: x stays 1 in the written text.
  point.setX(10.0);

  EXPECT_EQ(geometry.type(), GeometryType(wkbPoint));
  EXPECT_EQ(geometry.toWkt(), "POINT (1 2)");
}

TEST(GeometryState, AKindWithoutCoordinates) {
  // Braces are needed here, since with parentheses the line would be read as the declaration of a
  // function.
  const Geometry empty{GeometryType(wkbLineStringZM)};
  EXPECT_EQ(empty.type(), GeometryType(wkbLineStringZM));
  EXPECT_EQ(empty.ogr(), nullptr);
  EXPECT_EQ(empty.toWkt(), "");
}

// name becomes the suffix of the test's name, so it must be unique within the suite and hold only
// letters, digits and underscores.
struct EqualityCase {
  const char* name;
  Geometry a;
  Geometry b;
  bool equal;
};

class GeometryEqualityTest : public ::testing::TestWithParam<EqualityCase> {};

// Each pair is compared in both orders, so a comparison that looks only at what its left side
// holds would be caught.
TEST_P(GeometryEqualityTest, EqualCodesAndExactlyEqualCoordinates) {
  const EqualityCase& c = GetParam();
  EXPECT_EQ(c.a == c.b, c.equal);
  EXPECT_EQ(c.b == c.a, c.equal);
}

// The code is compared as well as the coordinates: a flat line differs from the same line with z
// 0. Without coordinates on either side the codes decide, but a point with coordinates never
// equals a bare wkbPoint.
INSTANTIATE_TEST_SUITE_P(
    Pairs, GeometryEqualityTest,
    ::testing::Values(EqualityCase{"SameTextTwice", Geometry::fromWkt("LINESTRING Z (0 0 1, 1 1 2)"),
                                   Geometry::fromWkt("LINESTRING Z (0 0 1, 1 1 2)"), true},
                      EqualityCase{"OtherCoordinates", Geometry::fromWkt("LINESTRING Z (0 0 1, 1 1 2)"),
                                   Geometry::fromWkt("LINESTRING Z (0 0 1, 1 1 3)"), false},
                      EqualityCase{"OtherCode", Geometry::fromWkt("LINESTRING (0 0, 1 1)"),
                                   Geometry::fromWkt("LINESTRING Z (0 0 0, 1 1 0)"), false},
                      EqualityCase{"BothWithoutCoordinates", Geometry(GeometryType(wkbPolygon)),
                                   Geometry(GeometryType(wkbPolygon)), true},
                      EqualityCase{"OneWithoutCoordinates", Geometry::fromWkt("POINT (1 2)"),
                                   Geometry(GeometryType(wkbPoint)), false},
                      EqualityCase{"OtherKindsWithoutCoordinates", Geometry(GeometryType(wkbPolygon)),
                                   Geometry(GeometryType(wkbPoint)), false}),
    [](const ::testing::TestParamInfo<EqualityCase>& info) { return info.param.name; });

TEST(FeatureEquality, NeedsEqualGeometriesAndEqualAttributes) {
  Feature a{Geometry::fromWkt("POINT (1 2)"), {{"height", Property(100)}}};
  Feature same{Geometry::fromWkt("POINT (1 2)"), {{"height", Property(100)}}};
  Feature otherAttribute{Geometry::fromWkt("POINT (1 2)"), {{"height", Property(200)}}};
  Feature otherGeometry{Geometry::fromWkt("POINT (1 3)"), {{"height", Property(100)}}};

  EXPECT_TRUE(a == same);
  EXPECT_FALSE(a == otherAttribute);
  EXPECT_FALSE(a == otherGeometry);
  // The parentheses keep the preprocessor from taking the comma inside the braces as the start of
  // a second macro argument.
  EXPECT_FALSE(a == (Feature{a.geometry, {}}));
}

}  // namespace
