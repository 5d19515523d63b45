-- Velmo's invisibility. A Velmo client goes invisible with <presence type="invisible"> (its status
-- text "Invisible" in statusDesc) and visible again with <presence type="visible"> followed by its
-- normal presence. The standard presence module refuses both types ("Invalid presence type"), so the
-- client's contacts went on seeing it online. Here an invisible user is offline to its contacts: they
-- get an unavailable presence that says "Invisible" in statusDesc, now and whenever they probe, while
-- the session itself stays available, so that messages still reach it.
--
-- Load it in modules_enabled.
local st = require "util.stanza";
local core_post_stanza = prosody.core_post_stanza;

local function broadcast(origin, stanza)
	for jid, item in pairs(origin.roster or {}) do
		if type(jid) == "string" and (item.subscription == "both" or item.subscription == "from") then
			stanza.attr.to = jid;
			core_post_stanza(origin, stanza, true);
		end
	end
	stanza.attr.to = nil;
end

-- Before the presence module's own handler of a client's broadcast presence.
module:hook("presence/bare", function(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.to or origin.type ~= "c2s" then
		return;
	end
	local kind = stanza.attr.type;
	if kind == "visible" then
		-- The normal presence that follows tells the contacts.
		return true;
	end
	if kind ~= "invisible" then
		return;
	end
	local unavailable = st.presence({ type = "unavailable", from = origin.full_jid })
		:text_tag("statusDesc", "Invisible");
	broadcast(origin, unavailable);
	-- Probes are answered with the session's presence: from now on the unavailable one. The session
	-- takes messages as an available one does.
	origin.presence = st.clone(unavailable);
	if origin.priority == nil then
		origin.priority = 0;
	end
	return true;
end, 10);
