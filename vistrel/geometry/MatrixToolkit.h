// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// Every user of the toolkit writes its matrices to the log, so the log format comes with it.
#include "LogFormat.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace vistrel
{

// A programming error (a matrix of the wrong shape, a block outside its matrix): prints
// "Assertion failed: <condition>" to standard error and aborts.
void GeometryAssert(bool holds, const char* condition);

// The shape checks of the toolkit, through GeometryAssert: m holds 32-bit floats; the block of
// rows x cols at (row, col) lies inside m.
void AssertFloatMatrix(const cv::Mat& m);
void AssertBlock(const cv::Mat& m, int row, int col, int rows, int cols);

// m (3x3) = rows (a00, a01, a02), (a10, a11, a12), (a20, a21, a22).
void SetMatrix3(cv::Mat& m, double a00, double a01, double a02, double a10, double a11, double a12,
                double a20, double a21, double a22);
// v (1x3 or 3x1) = (x, y, z) along its row or down its column.
void SetVector3(cv::Mat& v, double x, double y, double z);
// m (3x3) = the cross-product matrix of v (3x1): m * u = v x u.
void CrossMatrix(const cv::Mat& v, cv::Mat& m);
// dst(dstRow + i, dstCol + j) = src(srcRow + i, srcCol + j) for i < rows, j < cols.
void CopyBlock(cv::Mat& dst, int dstRow, int dstCol, const cv::Mat& src, int srcRow, int srcCol,
               int rows, int cols);

// The sign vote over the first count entries of one row: -1 for each negative entry, +1 for each
// positive one.
int SignVote(const cv::Mat& m, int row, int count);

// a / b stored in single precision: the platform's division errors, and "Floating point
// overflow" when the quotient does not fit a float.
float Quotient(double a, double b);

// The OpenCV numerical calls of the geometry, in one place so their time can be measured.
// Svd: w, u and vt as cv::SVD::compute gives them (full u and vt only for wide matrices, which
// have no null vector otherwise).
void Svd(const cv::Mat& a, cv::Mat& w, cv::Mat& u, cv::Mat& vt);
// d = alpha * op(a) * op(b), op by the cv::GEMM_*_T flags.
void Gemm(const cv::Mat& a, const cv::Mat& b, cv::Mat& d, int flags = 0, double alpha = 1);
void InvertLU(const cv::Mat& a, cv::Mat& inverse);
void SolveSvd(const cv::Mat& a, const cv::Mat& b, cv::Mat& x);
// The epipolar lines (a, b, c) in the other image of points of image 1 or 2 (whichImage).
void EpipolarLines(const std::vector<cv::Point2f>& points, int whichImage, const cv::Mat& F,
                   std::vector<cv::Vec3f>& lines);

// Time spent inside those calls since the last reset (for the benchmark).
std::chrono::nanoseconds OpenCvCallTime();
void ResetOpenCvCallTime();

} // namespace vistrel
