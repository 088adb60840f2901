"""A short tour of _zarnu_native: vectors, frame rotations and angles."""
import math

import _zarnu_native as zn


def main():
    print(zn.__doc__)
    obliquity = math.radians(23.43929111)
    # The vernal-equinox direction and the north ecliptic pole, in ecliptic
    # coordinates, turned into the equatorial frame.
    to_equatorial = zn.Mat3.rot_x(-obliquity)
    pole = zn.Mat3.mul_vec(to_equatorial, zn.Vec3(0.0, 0.0, 1.0))
    print(f"north ecliptic pole in equatorial axes: ({pole.x:.9f}, {pole.y:.9f}, {pole.z:.9f})")
    print(f"its angle from the celestial pole: {zn.angular_separation(pole, zn.Vec3(0, 0, 1)):.8f} deg")
    m = zn.Mat3.mul_mat(zn.Mat3.rot_z(0.3), zn.Mat3.rot_x(0.2))
    print(f"rot_z(0.3) rot_x(0.2): orthonormal={m.is_orthonormal()}, det={m.determinant():.15f}")
    print("AVX2 kernels available:", zn._runtime_avx2_available())


if __name__ == "__main__":
    main()
