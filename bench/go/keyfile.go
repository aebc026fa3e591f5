package main

// Reads the signing key setting the way the desktop program does: no symbolic link, a regular
// file of at most 4 KiB, owned by this user and closed to others, in a folder that is too.

import (
	"errors"
	"fmt"
	"os"
	"path/filepath"
	"syscall"
)

const maxKeySettingBytes = 4096

func signingKeyPath() (string, error) {
	dir := os.Getenv("XDG_CONFIG_HOME")
	if dir == "" || dir[0] != '/' {
		home := os.Getenv("HOME")
		if home == "" {
			return "", errors.New("neither $XDG_CONFIG_HOME nor $HOME are defined")
		}
		dir = filepath.Join(home, ".config")
	}
	return filepath.Join(dir, "tavelokeyboard", "signing-key"), nil
}

func checkOwnerAndMode(st *syscall.Stat_t, path string) error {
	if int(st.Uid) != os.Geteuid() {
		return fmt.Errorf("%s belongs to uid %d", path, st.Uid)
	}
	if st.Mode&077 != 0 {
		return fmt.Errorf("%s has mode %04o", path, st.Mode&07777)
	}
	return nil
}

func readPrivateFile(path string) ([]byte, error) {
	fd, err := syscall.Open(path,
		syscall.O_RDONLY|syscall.O_CLOEXEC|syscall.O_NOFOLLOW|syscall.O_NONBLOCK|syscall.O_NOCTTY, 0)
	if err != nil {
		return nil, fmt.Errorf("open %s: %w", path, err)
	}
	defer syscall.Close(fd)
	var st syscall.Stat_t
	if err := syscall.Fstat(fd, &st); err != nil {
		return nil, fmt.Errorf("stat %s: %w", path, err)
	}
	if st.Mode&syscall.S_IFMT != syscall.S_IFREG {
		return nil, fmt.Errorf("%s is not a regular file", path)
	}
	if err := checkOwnerAndMode(&st, path); err != nil {
		return nil, err
	}
	folder := filepath.Dir(path)
	var dir syscall.Stat_t
	if err := syscall.Stat(folder, &dir); err != nil {
		return nil, fmt.Errorf("stat %s: %w", folder, err)
	}
	if err := checkOwnerAndMode(&dir, folder); err != nil {
		return nil, err
	}
	if st.Size > maxKeySettingBytes {
		return nil, fmt.Errorf("%s holds %d bytes", path, st.Size)
	}
	content := make([]byte, 0, 512)
	var buf [4096]byte
	for len(content) <= maxKeySettingBytes {
		n, err := syscall.Read(fd, buf[:])
		if err == syscall.EINTR {
			continue
		}
		if err != nil {
			return nil, fmt.Errorf("read %s: %w", path, err)
		}
		if n == 0 {
			break
		}
		content = append(content, buf[:n]...)
	}
	if len(content) > maxKeySettingBytes {
		return nil, fmt.Errorf("%s grew past %d bytes", path, maxKeySettingBytes)
	}
	return content, nil
}
