//go:build windows

package buildinfo

import (
	"fmt"
	"runtime"
)

// Debian packages no WMI library, which gopsutil's Windows host information
// needs; the registry gives the same facts.
type registryHost struct{}

var host registryHost

func (registryHost) PlatformInformation() (platform, family, version string, err error) {
	return getRegistryVersionString("ProductName"), "", "", nil
}

func (registryHost) KernelVersion() (string, error) {
	build := getRegistryVersionString("CurrentBuildNumber")
	major, minor := getRegistryVersionInt("CurrentMajorVersionNumber"), getRegistryVersionInt("CurrentMinorVersionNumber")
	if build == "" {
		return "", nil
	}
	return fmt.Sprintf("%d.%d.%s Build %s", major, minor, build, build), nil
}

func (registryHost) KernelArch() (string, error) {
	if runtime.GOARCH == "amd64" {
		return "x86_64", nil
	}
	return runtime.GOARCH, nil
}
