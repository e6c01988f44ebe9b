// SPDX-License-Identifier: BSD-3-Clause
#include "ColmapDatabase.h"

#include "ColmapModelText.h"
#include "ExportTestScene.h"
#include "testing/TestFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <map>
#include <set>

namespace vistrel
{
namespace
{

// One value of a row read back: an integer, a text or a blob's bytes.
struct Value
{
    std::int64_t Int = 0;
    std::string Bytes;
    bool IsNull = false;
    // Reads the blob as packed values of T in the machine's byte order, so a 72-byte blob gives
    // nine doubles. Leftover bytes that fill no whole T are dropped, so callers check the count.
    // The copy avoids reading a T through a char buffer that need not be aligned for it.
    template <typename T> std::vector<T> As() const
    {
        std::vector<T> values(Bytes.size() / sizeof(T));
        std::memcpy(values.data(), Bytes.data(), values.size() * sizeof(T));
        return values;
    }
};
using Row = std::vector<Value>;

// The database file opened read-only with SQLite itself, queried by plain SQL.
class ReadBack
{
public:
    explicit ReadBack(const std::string& path)
    {
        // A non-fatal check, since the ASSERT macros return from the function and cannot stand in
        // a constructor. Read-only mode also keeps SQLite from creating an empty database when the
        // file is missing.
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &Db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    ~ReadBack() { sqlite3_close(Db); }
    // Each object owns its connection; a copy would close the same handle a second time.
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    std::vector<Row> Rows(const std::string& sql) const
    {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(Db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        std::vector<Row> rows;
        // After a failed prepare the statement stays null, so the query is reported as a failure
        // and gives no rows instead of being stepped.
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
        {
            Row row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
            {
                Value value;
                // The type is asked for first, because the calls below may convert the cell, after
                // which SQLite leaves its reported type undefined.
                value.IsNull = sqlite3_column_type(statement, c) == SQLITE_NULL;
                value.Int = sqlite3_column_int64(statement, c);
                // SQLite returns a null pointer for a NULL cell and for a blob of length zero,
                // hence the fallback to an empty text. The byte count is asked for after the blob,
                // so it describes the converted value.
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
                value.Bytes.assign(bytes ? bytes : "",
                                   std::size_t(sqlite3_column_bytes(statement, c)));
                row.push_back(value);
            }
            rows.push_back(row);
        }
        // The rows hold copies of the bytes, since SQLite's pointers die with the statement.
        // Finalizing here also lets the destructor's sqlite3_close succeed, which it refuses while
        // statements are open.
        sqlite3_finalize(statement);
        return rows;
    }

private:
    sqlite3* Db = nullptr;
};

cv::Matx33d Matrix(const Value& blob)
{
    const auto values = blob.As<double>();
    EXPECT_EQ(values.size(), 9u);
    cv::Matx33d m;
    // A short blob has already failed the check above; the bound keeps the loop inside it and
    // leaves the remaining elements zero.
    for (std::size_t k = 0; k < std::min<std::size_t>(9, values.size()); ++k)
        m.val[k] = values[k]; // row-major
    return m;
}

// The database of a model written through the outputs' writer, with the text model beside it
// read back by its own reader, independently of the code that writes either.
struct Written
{
    testfolder::Folder Folder{"colmap-database"};
    std::string Dir = Folder / "model";
    colmaptext::Model Text;
    explicit Written(const exporttest::Scene& s, const SiftFeatures* features = nullptr)
    {
        const ExportScene scene{
            s.Model, {640, 480}, {"left.png", "middle.png", "right.png"}, features};
        platform::AtomicOutputs outputs;
        StageColmapModel(outputs, "--colmap", Dir, scene,
                         std::vector<cv::Vec3b>(s.Model.Points.size()));
        outputs.Commit();
        Text = colmaptext::Read(testfolder::Read(Dir + "/cameras.txt"),
                                testfolder::Read(Dir + "/images.txt"),
                                testfolder::Read(Dir + "/points3D.txt"));
    }
};

TEST(ColmapDatabase, HoldsTheTextModelsCameraImagesAndKeypointsUnderTheirIds)
{
    for (const double radial : {0.0, -0.08})
    {
        SCOPED_TRACE(radial);
        const Written written(exporttest::MakeScene(radial, {0.05, 0.3, -0.1}));
        // Only the seven model files: SQLite left no journal or temporary beside them.
        const auto names = testfolder::Snapshot(written.Dir);
        std::set<std::string> files;
        for (const auto& [name, kind] : names)
            files.insert(name);
        EXPECT_EQ(files,
                  (std::set<std::string>{"cameras.txt", "database.db", "images.txt", "points3D.txt",
                                         "cameras.bin", "images.bin", "points3D.bin"}));

        const ReadBack db(written.Dir + "/database.db");
        std::set<std::string> tables;
        for (const auto& row : db.Rows("SELECT name FROM sqlite_master WHERE type = 'table'"))
            tables.insert(row[0].Bytes);
        EXPECT_EQ(tables,
                  (std::set<std::string>{"cameras", "images", "keypoints", "descriptors", "matches",
                                         "two_view_geometries", "sqlite_sequence"}));
        // The schema's release, which the tools read to know the tables' columns.
        EXPECT_EQ(db.Rows("PRAGMA user_version").at(0).at(0).Int, 3800);

        const auto cameras = db.Rows("SELECT camera_id, model, width, height, params, "
                                     "prior_focal_length FROM cameras");
        ASSERT_EQ(cameras.size(), 1u);
        const auto& camera = written.Text.Cameras.at(0);
        EXPECT_EQ(cameras[0][0].Int, camera.Id);
        EXPECT_EQ(cameras[0][1].Int, camera.Model == "SIMPLE_RADIAL" ? 2 : 0);
        EXPECT_EQ(cameras[0][2].Int, camera.Width);
        EXPECT_EQ(cameras[0][3].Int, camera.Height);
        EXPECT_EQ(cameras[0][4].As<double>(), camera.Params);
        EXPECT_EQ(cameras[0][5].Int, 1);

        const auto images = db.Rows("SELECT image_id, name, camera_id, prior_qw, prior_tz "
                                    "FROM images ORDER BY image_id");
        ASSERT_EQ(images.size(), written.Text.Images.size());
        for (std::size_t k = 0; k < images.size(); ++k)
        {
            const auto& image = written.Text.Images[k];
            EXPECT_EQ(images[k][0].Int, image.Id);
            EXPECT_EQ(images[k][1].Bytes, image.Name);
            EXPECT_EQ(images[k][2].Int, image.Camera);
            EXPECT_TRUE(images[k][3].IsNull && images[k][4].IsNull);

            const auto keypoints = db.Rows("SELECT rows, cols, data FROM keypoints WHERE "
                                           "image_id = " +
                                           std::to_string(image.Id));
            ASSERT_EQ(keypoints.size(), 1u);
            ASSERT_EQ(keypoints[0][0].Int, std::int64_t(image.Points2D.size()));
            ASSERT_EQ(keypoints[0][1].Int, 6);
            const auto rows = keypoints[0][2].As<float>();
            ASSERT_EQ(rows.size(), 6 * image.Points2D.size());
            for (std::size_t p = 0; p < image.Points2D.size(); ++p)
            {
                EXPECT_EQ(rows[6 * p], float(image.Points2D[p].x));
                EXPECT_EQ(rows[6 * p + 1], float(image.Points2D[p].y));
                // A corner's keypoint: a unit shape.
                EXPECT_EQ(std::vector<float>(rows.begin() + long(6 * p + 2),
                                             rows.begin() + long(6 * p + 6)),
                          (std::vector<float>{1, -0.f, 0, 1}));
            }
            // Without features every keypoint is a corner's, with a descriptor of zeros.
            const auto descriptors = db.Rows("SELECT rows, cols, data FROM descriptors "
                                             "WHERE image_id = " +
                                             std::to_string(image.Id));
            ASSERT_EQ(descriptors.size(), 1u);
            EXPECT_EQ(descriptors[0][0].Int, std::int64_t(image.Points2D.size()));
            EXPECT_EQ(descriptors[0][1].Int, 128);
            EXPECT_EQ(descriptors[0][2].Bytes, std::string(128 * image.Points2D.size(), '\0'));
        }
    }
}

// With features, a track's keypoints have another index in each image.
TEST(ColmapDatabase, MatchesEachPairByTheTracksAndHoldsItsEpipolarGeometry)
{
    const exporttest::SceneWithFeatures f;
    const Written written(f.Scene, &f.Features);
    const colmaptext::Model& text = written.Text;
    const colmaptext::Camera& camera = text.Cameras.at(0);
    const cv::Matx33d K(camera.Params[0], 0, camera.Params[1], 0, camera.Params[0],
                        camera.Params[2], 0, 0, 1);
    const ReadBack db(written.Dir + "/database.db");
    const auto matches = db.Rows("SELECT pair_id, rows, cols, data FROM matches");
    const auto geometries = db.Rows("SELECT pair_id, rows, cols, data, config, F, E, H, qvec, tvec "
                                    "FROM two_view_geometries");
    ASSERT_EQ(matches.size(), 3u);
    ASSERT_EQ(geometries.size(), 3u);
    std::set<std::int64_t> pairs;
    for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t b = a + 1; b < 3; ++b)
        {
            const auto& first = text.Images[a];
            const auto& second = text.Images[b];
            SCOPED_TRACE(std::to_string(first.Id) + "-" + std::to_string(second.Id));
            const std::int64_t pair = std::int64_t(first.Id) * 2147483647 + second.Id;
            pairs.insert(pair);
            const auto match = std::find_if(matches.begin(), matches.end(),
                                            [&](const Row& row) { return row[0].Int == pair; });
            const auto geometry = std::find_if(geometries.begin(), geometries.end(),
                                               [&](const Row& row) { return row[0].Int == pair; });
            ASSERT_NE(match, matches.end());
            ASSERT_NE(geometry, geometries.end());

            // Every match joins two keypoints of one 3D point, and every point is matched.
            const auto rows = (*match)[3].As<std::uint32_t>();
            EXPECT_EQ((*match)[2].Int, 2);
            ASSERT_EQ((*match)[1].Int * 2, std::int64_t(rows.size()));
            std::set<long> matched;
            for (std::size_t r = 0; r < rows.size(); r += 2)
            {
                ASSERT_LT(rows[r], first.PointIds.size());
                ASSERT_LT(rows[r + 1], second.PointIds.size());
                EXPECT_EQ(first.PointIds[rows[r]], second.PointIds[rows[r + 1]]);
                matched.insert(first.PointIds[rows[r]]);
            }
            EXPECT_EQ(matched.size(), text.Points.size());

            // The inliers are those matches, with a calibrated geometry.
            EXPECT_EQ((*geometry)[1].Int, (*match)[1].Int);
            EXPECT_EQ((*geometry)[2].Int, 2);
            EXPECT_EQ((*geometry)[3].Bytes, (*match)[3].Bytes);
            EXPECT_EQ((*geometry)[4].Int, 2);
            EXPECT_EQ(Matrix((*geometry)[7]), cv::Matx33d::zeros());

            // F and E hold for the exact projections of the model's points, in the text model's
            // pixels; the relative pose is that of the two images.
            const cv::Matx33d F = Matrix((*geometry)[5]), E = Matrix((*geometry)[6]);
            EXPECT_GT(cv::norm(F), 0);
            for (const auto& point : text.Points)
            {
                const cv::Point2d p = colmaptext::Project(camera, first, point.X);
                const cv::Point2d q = colmaptext::Project(camera, second, point.X);
                const cv::Vec3d x(p.x, p.y, 1), y(q.x, q.y, 1);
                EXPECT_NEAR(y.dot(F * x) / cv::norm(F * x, cv::NORM_L2), 0, 1e-6);
                const cv::Vec3d xn = K.inv() * x, yn = K.inv() * y;
                EXPECT_NEAR(yn.dot(E * xn) / cv::norm(E * xn, cv::NORM_L2), 0, 1e-9);
            }
            const cv::Matx33d R1 = colmaptext::RotationOf(first.Q);
            const cv::Matx33d R2 = colmaptext::RotationOf(second.Q);
            const auto q = (*geometry)[8].As<double>();
            const auto t = (*geometry)[9].As<double>();
            ASSERT_EQ(q.size(), 4u);
            ASSERT_EQ(t.size(), 3u);
            EXPECT_LT(cv::norm(colmaptext::RotationOf({q[0], q[1], q[2], q[3]}) - R2 * R1.t()),
                      1e-12);
            EXPECT_LT(cv::norm(cv::Vec3d(t[0], t[1], t[2]) - (second.T - R2 * R1.t() * first.T)),
                      1e-12);
        }
    EXPECT_EQ(pairs.size(), 3u);
}

TEST(ColmapDatabase, IsTheSameBytesFromRunToRun)
{
    const exporttest::Scene s = exporttest::MakeScene(-0.08, {0.05, 0.3, -0.1});
    const ExportScene scene{s.Model, {640, 480}, {"a.png", "b.png", "c.png"}};
    // The whole file is compared, so nothing that varies between calls, such as a clock or a
    // random number, may reach its bytes.
    EXPECT_EQ(ColmapDatabase(scene), ColmapDatabase(scene));
}

TEST(ColmapPairId, IsTheSmallerIdTimesTwoToThe31MinusOnePlusTheLarger)
{
    const struct
    {
        // The first two cases swap the ids and expect one number, 1 * 2147483647 + 2. The third
        // passes 32 bits, so the arithmetic must be done in 64.
        std::int64_t A, B, Pair;
    } cases[] = {{1, 2, 2147483649}, {2, 1, 2147483649}, {2, 3, 4294967297}, {3, 1, 2147483650}};
    for (const auto& c : cases)
        EXPECT_EQ(ColmapPairId(c.A, c.B), c.Pair) << c.A << " " << c.B;
}

} // namespace
} // namespace vistrel
