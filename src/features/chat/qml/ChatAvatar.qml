import QtQuick
import LumenVale.Core

// The agent's avatar, round as everywhere: its image (base64) when it has one, else the first
// letter of its name on the accent gradient.
AgentAvatar {
    property string imageBase64
    size: 32
    width: size
    height: size
    avatarBase64: imageBase64
}
