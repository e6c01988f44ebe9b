// SPDX-License-Identifier: BSD-3-Clause
#include "ColmapDatabase.h"

#include "ColmapFeatures.h"

#include "platform/PlatformError.h"

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace vistrel
{

namespace
{

// The database's tables as the tools' own database of their version 3.8 declares them; a
// database they open and find these tables in is used as it is.
constexpr const char* Schema = R"(
CREATE TABLE cameras
   (camera_id            INTEGER  PRIMARY KEY AUTOINCREMENT  NOT NULL,
    model                INTEGER                             NOT NULL,
    width                INTEGER                             NOT NULL,
    height               INTEGER                             NOT NULL,
    params               BLOB,
    prior_focal_length   INTEGER                             NOT NULL);
CREATE TABLE images
   (image_id   INTEGER  PRIMARY KEY AUTOINCREMENT  NOT NULL,
    name       TEXT                                NOT NULL UNIQUE,
    camera_id  INTEGER                             NOT NULL,
    prior_qw   REAL,
    prior_qx   REAL,
    prior_qy   REAL,
    prior_qz   REAL,
    prior_tx   REAL,
    prior_ty   REAL,
    prior_tz   REAL,
CONSTRAINT image_id_check CHECK(image_id >= 0 and image_id < 2147483647),
FOREIGN KEY(camera_id) REFERENCES cameras(camera_id));
CREATE UNIQUE INDEX index_name ON images(name);
CREATE TABLE keypoints
   (image_id  INTEGER  PRIMARY KEY  NOT NULL,
    rows      INTEGER               NOT NULL,
    cols      INTEGER               NOT NULL,
    data      BLOB,
FOREIGN KEY(image_id) REFERENCES images(image_id) ON DELETE CASCADE);
CREATE TABLE descriptors
   (image_id  INTEGER  PRIMARY KEY  NOT NULL,
    rows      INTEGER               NOT NULL,
    cols      INTEGER               NOT NULL,
    data      BLOB,
FOREIGN KEY(image_id) REFERENCES images(image_id) ON DELETE CASCADE);
CREATE TABLE matches
   (pair_id  INTEGER  PRIMARY KEY  NOT NULL,
    rows     INTEGER               NOT NULL,
    cols     INTEGER               NOT NULL,
    data     BLOB);
CREATE TABLE two_view_geometries
   (pair_id  INTEGER  PRIMARY KEY  NOT NULL,
    rows     INTEGER               NOT NULL,
    cols     INTEGER               NOT NULL,
    data     BLOB,
    config   INTEGER               NOT NULL,
    F        BLOB,
    E        BLOB,
    H        BLOB,
    qvec     BLOB,
    tvec     BLOB);
PRAGMA user_version = 3800;
)";

// The tools' largest image id plus one, the factor of a pair's number.
constexpr std::int64_t PairFactor = 2147483647;
// Their number for a pair geometry with a known camera: E, F and the relative pose hold.
constexpr int CalibratedPair = 2;

[[noreturn]] void Fail(sqlite3* db, const std::string& step)
{
    throw platform::PlatformError("cannot make the model database: " + step + ": " +
                                  (db ? sqlite3_errmsg(db) : "out of memory"));
}

struct CloseDatabase
{
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinishStatement
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

// One row's values bound in order, then the row inserted.
class Insert
{
public:
    Insert(sqlite3* db, const char* sql) : Db(db)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            Fail(db, sql);
        Statement.reset(statement);
    }
    Insert& Int(std::int64_t value)
    {
        return Check(sqlite3_bind_int64(Statement.get(), Next(), value));
    }
    Insert& Text(const std::string& value)
    {
        return Check(sqlite3_bind_text(Statement.get(), Next(), value.data(), int(value.size()),
                                       SQLITE_TRANSIENT));
    }
    template <typename T> Insert& Blob(const std::vector<T>& values)
    {
        // A zero-length blob, not NULL, for an empty table of values.
        return Check(sqlite3_bind_blob64(
            Statement.get(), Next(), values.empty() ? static_cast<const void*>("") : values.data(),
            values.size() * sizeof(T), SQLITE_TRANSIENT));
    }
    void Run()
    {
        if (sqlite3_step(Statement.get()) != SQLITE_DONE)
            Fail(Db, sqlite3_sql(Statement.get()));
        sqlite3_reset(Statement.get());
        sqlite3_clear_bindings(Statement.get());
        Column = 0;
    }

private:
    sqlite3* Db;
    std::unique_ptr<sqlite3_stmt, FinishStatement> Statement;
    int Column = 0;
    int Next() { return ++Column; } // the parameter to bind next, from 1
    Insert& Check(int result)
    {
        if (result != SQLITE_OK)
            Fail(Db, sqlite3_sql(Statement.get()));
        return *this;
    }
};

void Execute(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(db, sql);
}

std::vector<double> RowMajor(const cv::Matx33d& m)
{
    return {m.val, m.val + 9};
}

cv::Matx33d CrossMatrix(const cv::Vec3d& t)
{
    return {0, -t[2], t[1], t[2], 0, -t[0], -t[1], t[0], 0};
}

// The translation from view a's frame to view b's, with RelativeRotation(a, b).
cv::Vec3d RelativeTranslation(const MetricReconstruction& model, int a, int b)
{
    return model.Translations[std::size_t(b)] -
           model.RelativeRotation(a, b) * model.Translations[std::size_t(a)];
}

// The rows (keypoint in image a, keypoint in image b) of every kept track, for a pair of images.
std::vector<std::uint32_t> TrackMatches(const ColmapFeatures& features, std::size_t a,
                                        std::size_t b)
{
    std::vector<std::uint32_t> rows;
    for (const auto& keypoints : features.TrackKeypoints)
        rows.insert(rows.end(), {keypoints[a], keypoints[b]});
    return rows;
}

void InsertModel(sqlite3* db, const ExportScene& scene)
{
    const MetricReconstruction& m = scene.Model;
    const ColmapCamera camera = ColmapCameraOf(m);
    // The focal length is marked as known: it is the calibration's result, not a guess.
    Insert(db, "INSERT INTO cameras VALUES (1, ?, ?, ?, ?, 1)")
        .Int(camera.ModelId)
        .Int(scene.ImageSize.width)
        .Int(scene.ImageSize.height)
        .Blob(camera.Params)
        .Run();

    Insert images(db, "INSERT INTO images VALUES (?, ?, 1, NULL, NULL, NULL, NULL, NULL, NULL, "
                      "NULL)");
    Insert keypoints(db, "INSERT INTO keypoints VALUES (?, ?, ?, ?)");
    Insert descriptors(db, "INSERT INTO descriptors VALUES (?, ?, ?, ?)");
    const ColmapFeatures features = ColmapFeaturesOf(scene);
    for (std::size_t view = 0; view < 3; ++view)
    {
        const auto id = std::int64_t(view + 1);
        const ColmapImageKeypoints& image = features.Images[view];
        const auto count = std::int64_t(image.Count());
        images.Int(id).Text(scene.ImageNames[view]).Run();
        keypoints.Int(id).Int(count).Int(KeypointColumns).Blob(image.Rows).Run();
        descriptors.Int(id).Int(count).Int(DescriptorBytes).Blob(image.Descriptors).Run();
    }

    const auto rows = std::int64_t(m.Observations.size());
    Insert pairs(db, "INSERT INTO matches VALUES (?, ?, 2, ?)");
    Insert geometries(db, "INSERT INTO two_view_geometries VALUES (?, ?, 2, ?, ?, ?, ?, ?, ?, ?)");
    const cv::Matx33d K = {
        camera.Params[0], 0, camera.Params[1], 0, camera.Params[0], camera.Params[2], 0, 0, 1};
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
        {
            const std::int64_t pair = ColmapPairId(a + 1, b + 1);
            const auto matches = TrackMatches(features, std::size_t(a), std::size_t(b));
            pairs.Int(pair).Int(rows).Blob(matches).Run();
            const cv::Matx33d E = EssentialMatrix(m, a, b);
            const cv::Vec4d q = RotationQuaternion(m.RelativeRotation(a, b));
            const cv::Vec3d t = RelativeTranslation(m, a, b);
            geometries.Int(pair)
                .Int(rows)
                .Blob(matches)
                .Int(CalibratedPair)
                .Blob(RowMajor(FundamentalMatrix(K, E)))
                .Blob(RowMajor(E))
                .Blob(RowMajor(cv::Matx33d::zeros()))
                .Blob(std::vector<double>(q.val, q.val + 4))
                .Blob(std::vector<double>(t.val, t.val + 3))
                .Run();
        }
}

} // namespace

std::int64_t ColmapPairId(std::int64_t imageA, std::int64_t imageB)
{
    return imageA < imageB ? imageA * PairFactor + imageB : imageB * PairFactor + imageA;
}

cv::Matx33d EssentialMatrix(const MetricReconstruction& model, int a, int b)
{
    return CrossMatrix(RelativeTranslation(model, a, b)) * model.RelativeRotation(a, b);
}

cv::Matx33d FundamentalMatrix(const cv::Matx33d& K, const cv::Matx33d& E)
{
    const cv::Matx33d inverse = K.inv();
    const cv::Matx33d F = inverse.t() * E * inverse;
    return F * (1 / cv::norm(F));
}

std::string ColmapDatabase(const ExportScene& scene)
{
    // Made in memory and handed over as bytes: the outputs' writer puts the file in place with
    // the others, and no journal or temporary of SQLite's own ever reaches the folder.
    sqlite3* opened = nullptr;
    const int status =
        sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const Database db(opened);
    if (status != SQLITE_OK)
        Fail(db.get(), "opening");
    Execute(db.get(), "BEGIN");
    Execute(db.get(), Schema);
    InsertModel(db.get(), scene);
    Execute(db.get(), "COMMIT");

    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(db.get(), "main", &size, 0);
    if (!bytes)
        Fail(db.get(), "serialising");
    std::string file(reinterpret_cast<const char*>(bytes), std::size_t(size));
    sqlite3_free(bytes);
    return file;
}

} // namespace vistrel
